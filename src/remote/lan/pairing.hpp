#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "remote/lan/lan_state.hpp"

namespace zm::remote::lan {

inline constexpr std::uint32_t MAX_FAILED_ATTEMPTS = 5;
inline constexpr auto PEER_LOCK_TIME = std::chrono::seconds(60);
// Wrong PINs compared in any one day, from every address and connection together. Guesses spread
// thinly enough over time and addresses meet no lock-out of an address; this budget alone keeps
// them to 30 in a million a day. Once it is spent only the link pairs, until the oldest of those
// guesses is a day old or a new start of the server (with a new PIN) empties the limiter.
inline constexpr std::size_t WRONG_PINS_PER_DAY = 30;
inline constexpr auto WRONG_PIN_MEMORY = std::chrono::hours(24);

// Six decimal digits, every value equally likely.
std::string make_pin();
std::string pin_text(std::uint32_t value);
// 24 random bytes as 48 lower-case hexadecimal digits.
std::string make_token();

// Remaining whole seconds (at least 1) while the address is locked out; an expired lock is
// cleared together with its count.
std::optional<std::int64_t> lan_auth_lock_status(AuthLimiter& limiter, const std::string& ip,
                                                 MonotonicTime now);

// What an "auth" message offers.
struct Credentials {
    std::string token;
    std::string pin;  // as typed; blanks around it are ignored
};
Credentials credentials_of(const Json& message);

// The attempt may go on to the comparison; it has already been counted against its address, so
// that concurrent attempts can never add up to more than the allowed number.
struct Reserved {
    std::uint32_t attempts = 0;
    bool pin_allowed = true;  // false once the day's wrong PINs are spent
    // The PIN's place in the day's budget, taken before the comparison for the same reason; a
    // right PIN gives it back.
    std::optional<MonotonicTime> pin_counted_at;
    // A PIN came with a token once the day's are spent: how long until PINs count again.
    std::optional<MonotonicTime::duration> pin_paused_for;
};
// The attempt is refused before any comparison; the reply to send.
struct Refused {
    Json reply;
};
std::variant<Reserved, Refused> begin_attempt(AuthLimiter& limiter, const std::string& ip,
                                              const Credentials& offered, MonotonicTime now);

// A success clears the address's record and gives back the PIN's place in the budget.
void attempt_succeeded(AuthLimiter& limiter, const std::string& ip, const Reserved& attempt);

// The reply to a failed attempt; everything it counts was counted when it began.
Json attempt_failed(const Reserved& attempt);

// The reply to anything but "auth" before pairing.
Json auth_required_reply();

}  // namespace zm::remote::lan

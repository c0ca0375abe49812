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
// Failed PIN attempts from all addresses together that pause PIN pairing for everyone.
inline constexpr std::size_t GLOBAL_PIN_FAILURES = 20;
inline constexpr auto GLOBAL_PIN_WINDOW = std::chrono::minutes(10);
// The first pause; each further one in a row is twice the last, up to the longest, until a phone
// pairs or the server starts again. A patient guesser then gets a few dozen PINs a day, not hundreds
// an hour.
inline constexpr auto GLOBAL_PIN_PAUSE = std::chrono::minutes(5);
inline constexpr auto LONGEST_PIN_PAUSE = std::chrono::hours(4);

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
    bool pin_allowed = true;  // false while PIN pairing is paused for everyone
};
// The attempt is refused before any comparison; the reply to send.
struct Refused {
    Json reply;
};
std::variant<Reserved, Refused> begin_attempt(AuthLimiter& limiter, const std::string& ip,
                                              const Credentials& offered, MonotonicTime now);

// A success clears the address's record.
void attempt_succeeded(AuthLimiter& limiter, const std::string& ip);

struct Failure {
    Json reply;
    bool pin_paused_now = false;  // this failure used up the global budget: make a new PIN
};
Failure attempt_failed(AuthLimiter& limiter, const Reserved& attempt, const Credentials& offered,
                       MonotonicTime now);

// The reply to anything but "auth" before pairing.
Json auth_required_reply();

}  // namespace zm::remote::lan

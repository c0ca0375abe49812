#include "remote/lan/pairing.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/encoding.hpp"
#include "base/utf8.hpp"

namespace zm::remote::lan {
namespace {

constexpr std::uint32_t PIN_VALUES = 1'000'000;
constexpr std::size_t TOKEN_BYTES = 24;

std::int64_t whole_seconds(MonotonicTime::duration left) {
    return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count(), 1);
}

Json locked_reply(std::int64_t seconds, std::string message) {
    return Json{
        {"t", "auth_err"}, {"locked", true}, {"retry_after", seconds}, {"message", std::move(message)}};
}

Json wait_reply(std::int64_t seconds) {
    return locked_reply(seconds, "Too many failed attempts. Wait " + std::to_string(seconds) + "s.");
}

Json locked_now_reply(std::int64_t seconds) {
    Json reply =
        locked_reply(seconds, "Too many failed attempts. Locked for " + std::to_string(seconds) + "s.");
    reply["attempts_left"] = 0;
    return reply;
}

// A wait of up to a day as a person reads it, never shorter than it is: seconds under a minute,
// else hours and minutes rounded up.
std::string wait_in_words(MonotonicTime::duration left) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    if (seconds < 60) return std::to_string(std::max<std::int64_t>(seconds, 1)) + " s";
    const auto minutes = std::chrono::ceil<std::chrono::minutes>(left).count();
    const std::string hours = std::to_string(minutes / 60) + " h";
    const std::string rest = std::to_string(minutes % 60) + " min";
    if (minutes < 60) return rest;
    return minutes % 60 == 0 ? hours : hours + " " + rest;
}

Json pin_paused_reply(MonotonicTime::duration left) {
    return locked_reply(whole_seconds(left), "PIN pairing is paused after too many failed attempts. Wait " +
                                                 wait_in_words(left) + " or pair with the link.");
}

// How long until the oldest of the day's wrong PINs is forgotten, while they use up the budget.
std::optional<MonotonicTime::duration> wrong_pins_spent(AuthLimiter& limiter, MonotonicTime now) {
    auto& wrong = limiter.wrong_pins;
    while (!wrong.empty() && now - wrong.front() >= WRONG_PIN_MEMORY) wrong.pop_front();
    if (wrong.size() < WRONG_PINS_PER_DAY) return std::nullopt;
    return wrong.front() + WRONG_PIN_MEMORY - now;
}

}  // namespace

std::string pin_text(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % PIN_VALUES));
    return text;
}

std::string make_pin() {
    return pin_text(random_below(PIN_VALUES));
}

std::string make_token() {
    return hex_string(random_bytes(TOKEN_BYTES));
}

std::optional<std::int64_t> lan_auth_lock_status(AuthLimiter& limiter, const std::string& ip,
                                                 MonotonicTime now) {
    const auto found = limiter.peers.find(ip);
    if (found == limiter.peers.end() || !found->second.locked_until) return std::nullopt;
    LanAuthFailure& record = found->second;
    if (*record.locked_until > now) return whole_seconds(*record.locked_until - now);
    record.locked_until.reset();
    record.attempts = 0;
    return std::nullopt;
}

Credentials credentials_of(const Json& message) {
    Credentials offered;
    if (const auto t = message.find("token"); t != message.end() && t->is_string()) offered.token = *t;
    if (const auto p = message.find("pin"); p != message.end() && p->is_string()) offered.pin = *p;
    return offered;
}

std::variant<Reserved, Refused> begin_attempt(AuthLimiter& limiter, const std::string& ip,
                                              const Credentials& offered, MonotonicTime now) {
    if (const auto left = lan_auth_lock_status(limiter, ip, now)) return Refused{wait_reply(*left)};
    const auto spent = wrong_pins_spent(limiter, now);
    // Only a token can pair once the day's PINs are spent; a PIN alone is not even counted.
    if (spent && offered.token.empty()) return Refused{pin_paused_reply(*spent)};
    LanAuthFailure& record = limiter.peers[ip];
    if (record.attempts < std::numeric_limits<std::uint32_t>::max()) ++record.attempts;
    // Locked before the comparison, so attempts racing this one are refused; a success lifts it.
    if (record.attempts >= MAX_FAILED_ATTEMPTS) record.locked_until = now + PEER_LOCK_TIME;
    Reserved reserved{record.attempts, !spent, std::nullopt, std::nullopt};
    if (utf8::trim(offered.pin).empty()) return reserved;
    if (spent) {
        reserved.pin_paused_for = *spent;
    } else {
        limiter.wrong_pins.push_back(now);
        reserved.pin_counted_at = now;
    }
    return reserved;
}

void attempt_succeeded(AuthLimiter& limiter, const std::string& ip, const Reserved& attempt) {
    limiter.peers.erase(ip);
    if (!attempt.pin_counted_at) return;
    // Its own place, from the newest; gone when a new start has emptied the limiter meanwhile.
    auto& wrong = limiter.wrong_pins;
    const auto place = std::find(wrong.rbegin(), wrong.rend(), *attempt.pin_counted_at);
    if (place != wrong.rend()) wrong.erase(std::next(place).base());
}

Json attempt_failed(const Reserved& attempt) {
    if (attempt.attempts >= MAX_FAILED_ATTEMPTS)
        return locked_now_reply(std::chrono::seconds(PEER_LOCK_TIME).count());
    // The PIN was not even looked at: saying it was wrong would send its owner typing it again.
    if (attempt.pin_paused_for) return pin_paused_reply(*attempt.pin_paused_for);
    const std::uint32_t left = MAX_FAILED_ATTEMPTS - attempt.attempts;
    return Json{{"t", "auth_err"},
                {"locked", false},
                {"retry_after", 0},
                {"attempts_left", left},
                {"message", "Invalid PIN or token (" + std::to_string(left) + " attempts left)."}};
}

Json auth_required_reply() {
    return Json{{"t", "auth_err"}, {"message", "Authentication required."}};
}

}  // namespace zm::remote::lan

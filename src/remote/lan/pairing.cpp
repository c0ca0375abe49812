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

std::int64_t whole_seconds_left(MonotonicTime until, MonotonicTime now) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - now).count();
    return std::max<std::int64_t>(left, 1);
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

Json pin_paused_reply(std::int64_t seconds) {
    return locked_reply(seconds, "PIN pairing is paused after too many failed attempts. Wait " +
                                     std::to_string(seconds) + "s or pair with the link.");
}

MonotonicTime::duration pin_pause_length(std::uint32_t before) {
    MonotonicTime::duration length = GLOBAL_PIN_PAUSE;
    for (std::uint32_t i = 0; i < before && length < LONGEST_PIN_PAUSE; ++i) length *= 2;
    return std::min<MonotonicTime::duration>(length, LONGEST_PIN_PAUSE);
}

std::optional<std::int64_t> pin_pause_left(AuthLimiter& limiter, MonotonicTime now) {
    if (!limiter.pin_paused_until) return std::nullopt;
    if (*limiter.pin_paused_until > now) return whole_seconds_left(*limiter.pin_paused_until, now);
    limiter.pin_paused_until.reset();
    return std::nullopt;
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
    if (*record.locked_until > now) return whole_seconds_left(*record.locked_until, now);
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
    const auto paused = pin_pause_left(limiter, now);
    // Only a token can pair while PINs are paused; a PIN alone is not even counted.
    if (paused && offered.token.empty()) return Refused{pin_paused_reply(*paused)};
    LanAuthFailure& record = limiter.peers[ip];
    if (record.attempts < std::numeric_limits<std::uint32_t>::max()) ++record.attempts;
    // Locked before the comparison, so attempts racing this one are refused; a success lifts it.
    if (record.attempts >= MAX_FAILED_ATTEMPTS) record.locked_until = now + PEER_LOCK_TIME;
    return Reserved{record.attempts, !paused};
}

void attempt_succeeded(AuthLimiter& limiter, const std::string& ip) {
    limiter.peers.erase(ip);
    limiter.pin_pauses_in_a_row = 0;
}

Failure attempt_failed(AuthLimiter& limiter, const Reserved& attempt, const Credentials& offered,
                       MonotonicTime now) {
    Failure failure;
    if (attempt.attempts >= MAX_FAILED_ATTEMPTS) {
        failure.reply = locked_now_reply(std::chrono::seconds(PEER_LOCK_TIME).count());
    } else {
        const std::uint32_t left = MAX_FAILED_ATTEMPTS - attempt.attempts;
        failure.reply =
            Json{{"t", "auth_err"},
                 {"locked", false},
                 {"retry_after", 0},
                 {"attempts_left", left},
                 {"message", "Invalid PIN or token (" + std::to_string(left) + " attempts left)."}};
    }
    if (!attempt.pin_allowed || utf8::trim(offered.pin).empty()) return failure;
    auto& recent = limiter.recent_pin_failures;
    while (!recent.empty() && now - recent.front() >= GLOBAL_PIN_WINDOW) recent.pop_front();
    recent.push_back(now);
    if (recent.size() >= GLOBAL_PIN_FAILURES) {
        recent.clear();
        limiter.pin_paused_until = now + pin_pause_length(limiter.pin_pauses_in_a_row);
        ++limiter.pin_pauses_in_a_row;
        failure.pin_paused_now = true;
    }
    return failure;
}

Json auth_required_reply() {
    return Json{{"t", "auth_err"}, {"message", "Authentication required."}};
}

}  // namespace zm::remote::lan

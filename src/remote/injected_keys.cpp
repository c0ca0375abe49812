#include "remote/injected_keys.hpp"

#include <algorithm>

namespace zm::remote {
namespace {

constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F12 = 0x7B;

void apply(std::set<std::uint16_t>& held, const platform::KeyboardInput& key) {
    // Unicode units type characters; they hold no key of their own.
    if (key.flags & platform::KEYEVENTF_UNICODE) return;
    if (key.flags & platform::KEYEVENTF_KEYUP) {
        held.erase(key.virtual_key);
    } else {
        held.insert(key.virtual_key);
    }
}

}  // namespace

bool is_refused_chord(const std::set<std::uint16_t>& held) {
    auto any = [&](std::initializer_list<std::uint16_t> codes) {
        return std::ranges::any_of(codes, [&](std::uint16_t c) { return held.contains(c); });
    };
    // F1 to F12 switch terminals; F13 to F24 have no such binding and stay usable with Ctrl+Alt.
    const auto function_key = held.lower_bound(VK_F1);
    const bool terminal_switch = function_key != held.end() && *function_key <= VK_F12;
    return any({0x11, 0xA2, 0xA3}) && any({0x12, 0xA4, 0xA5}) && (any({0x08, 0x2E, 0x6E}) || terminal_switch);
}

std::optional<std::size_t> InjectedKeys::send(platform::InputSink& sink,
                                              std::span<const platform::InputRecord> batch) {
    // Held across the send: the check and the insertion must not interleave with another batch.
    std::lock_guard lock(mutex_);
    std::set<std::uint16_t> after = held_;
    for (const auto& record : batch) {
        const auto* key = std::get_if<platform::KeyboardInput>(&record);
        if (!key) continue;
        apply(after, *key);
        if (is_refused_chord(after)) return std::nullopt;
    }
    const std::size_t inserted = sink.send_input(batch);
    for (const auto& record : batch.first(std::min(inserted, batch.size())))
        if (const auto* key = std::get_if<platform::KeyboardInput>(&record)) apply(held_, *key);
    return inserted;
}

std::set<std::uint16_t> InjectedKeys::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace zm::remote

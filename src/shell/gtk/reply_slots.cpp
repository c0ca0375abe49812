#include "shell/gtk/reply_slots.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zm::shell::gtk {
namespace {

constexpr std::size_t ID_BYTES = 16;
constexpr const char* UNKNOWN_REPLY = "the reply was already read or has expired";

// Serials are never reused, not even by the fresh slots a page gets after its web process
// ended: a web process of the page kept aside for going back would otherwise take new memory
// for the old one it still maps under the same serial.
std::atomic<std::uint64_t> next_serial{1};

std::size_t round_up(std::size_t size) {
    return (std::max<std::size_t>(size, 1) + ReplySlots::GRANULE - 1) / ReplySlots::GRANULE *
           ReplySlots::GRANULE;
}

}  // namespace

std::optional<std::string> ReplySlots::put(std::span<const std::uint8_t> bytes, std::string origin,
                                           Clock::time_point now) {
    expire(now);
    Slot* slot = room_for(bytes.size());
    if (!slot) return std::nullopt;
    if (!bytes.empty()) std::memcpy(slot->memory->writable().data(), bytes.data(), bytes.size());
    slot->state = State::waiting;
    slot->id = hex_string(random_bytes(ID_BYTES));
    slot->origin = std::move(origin);
    slot->size = bytes.size();
    slot->deadline = now + HOLD;
    return slot->id;
}

std::expected<ReplySlots::Lease, std::string> ReplySlots::lend(std::string_view id, std::string_view origin,
                                                               Clock::time_point now) {
    expire(now);
    Slot* slot = find(id, {State::waiting});
    if (!slot) return std::unexpected(std::string(UNKNOWN_REPLY));
    // Another frame that learnt the id cannot take the bytes; the caller still can.
    if (slot->origin != origin) return std::unexpected(std::string("the reply belongs to another page"));
    slot->state = State::lent;
    slot->deadline = now + HOLD;
    return Lease{.slot = static_cast<std::uint32_t>(slot - slots_.data()),
                 .serial = slot->serial,
                 .size = slot->size,
                 .fd = slot->memory->reader_fd()};
}

void ReplySlots::returned(std::uint32_t index, std::string_view id, bool copied, Clock::time_point now) {
    if (index >= slots_.size()) return;
    Slot& slot = slots_[index];
    if (slot.state != State::lent || !equal_constant_time(slot.id, id)) return;
    if (copied) {
        slot.state = State::free;
        slot.id.clear();
    } else {
        slot.state = State::unread;
        slot.deadline = now + HOLD;
    }
}

std::expected<Bytes, std::string> ReplySlots::read(std::string_view id, std::string_view origin,
                                                   Clock::time_point now) {
    expire(now);
    Slot* slot = find(id, {State::waiting, State::unread});
    if (!slot) return std::unexpected(std::string(UNKNOWN_REPLY));
    if (slot->origin != origin) return std::unexpected(std::string("the reply belongs to another page"));
    const auto bytes = slot->memory->bytes().first(slot->size);
    Bytes copy(bytes.begin(), bytes.end());
    slot->state = State::free;
    slot->id.clear();
    return copy;
}

std::size_t ReplySlots::capacity() const {
    std::size_t total = 0;
    for (const auto& slot : slots_)
        if (slot.memory) total += slot.memory->size();
    return total;
}

void ReplySlots::expire(Clock::time_point now) {
    for (auto& slot : slots_) {
        if (slot.state == State::free || now < slot.deadline) continue;
        if (slot.state == State::lent) slot.memory.reset();
        slot.state = State::free;
        slot.id.clear();
    }
}

ReplySlots::Slot* ReplySlots::find(std::string_view id, std::initializer_list<State> states) {
    for (auto& slot : slots_) {
        if (std::ranges::find(states, slot.state) != states.end() && equal_constant_time(slot.id, id))
            return &slot;
    }
    return nullptr;
}

// The smallest free slot that holds `size` bytes; else a free slot given memory of that size,
// an empty one first, then the smallest whose old memory makes room, as long as all slots
// together stay within bounds.
ReplySlots::Slot* ReplySlots::room_for(std::size_t size) {
    const std::size_t wanted = round_up(size);
    const std::size_t held = capacity();
    Slot* best = nullptr;
    Slot* regrow = nullptr;
    const auto old_size = [](const Slot& slot) { return slot.memory ? slot.memory->size() : 0; };
    for (auto& slot : slots_) {
        if (slot.state != State::free) continue;
        if (slot.memory && slot.memory->size() >= size) {
            if (!best || slot.memory->size() < best->memory->size()) best = &slot;
        } else if (held - old_size(slot) + wanted <= MAX_BYTES &&
                   (!regrow || old_size(slot) < old_size(*regrow))) {
            regrow = &slot;
        }
    }
    if (best || !regrow) return best;
    regrow->memory.reset();
    auto memory = SharedMemory::create("zolmar-reply", wanted);
    if (!memory) return nullptr;
    regrow->memory = std::move(*memory);
    regrow->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    return regrow;
}

}  // namespace zm::shell::gtk

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/encoding.hpp"
#include "shell/gtk/web_extension/reply_messages.hpp"
#include "shell/gtk/web_extension/shared_memory.hpp"

namespace zm::shell::gtk {

// The byte replies of one page on their way to its web process: a few slots of shared memory,
// each holding one reply under a one-shot random id until the web process says it copied it.
// Loop thread only.
class ReplySlots {
public:
    using Clock = std::chrono::steady_clock;
    // All slots of a page together; a reply that finds no room goes the ordinary way.
    static constexpr std::size_t MAX_BYTES = 64u << 20;
    // Slots grow in steps of this, so replies of about one size share them.
    static constexpr std::size_t GRANULE = 1u << 20;
    // How long a reply waits to be taken, and a taken one to be returned. A slot lent for longer
    // gets new memory: a web process still reading the old pages keeps them to itself.
    static constexpr Clock::duration HOLD = std::chrono::seconds(10);

    struct Lease {
        std::uint32_t slot = 0;
        std::uint64_t serial = 0;  // of the slot's memory; a new one means new memory
        std::uint64_t size = 0;
        int fd = -1;  // the memory, for reading; still owned here
    };

    // Copies `bytes` into a free slot for a call from `origin`; the reply's id, or nullopt when no
    // slot can take them.
    std::optional<std::string> put(std::span<const std::uint8_t> bytes, std::string origin,
                                   Clock::time_point now);
    // Lends the slot of reply `id` to the web process whose top frame has `origin`; the id is
    // then spent.
    std::expected<Lease, std::string> lend(std::string_view id, std::string_view origin,
                                           Clock::time_point now);
    // The web process is done with a lent slot: it copied the reply, or it could not, which
    // leaves the bytes for one `read`.
    void returned(std::uint32_t slot, std::string_view id, bool copied, Clock::time_point now);
    // The bytes of reply `id`, read back for a call from `origin` that could not take them from
    // the slot; the id is then spent.
    std::expected<Bytes, std::string> read(std::string_view id, std::string_view origin,
                                           Clock::time_point now);

    // Bytes of shared memory held.
    std::size_t capacity() const;

private:
    enum class State { free, waiting, lent, unread };
    struct Slot {
        std::optional<SharedMemory> memory;
        std::uint64_t serial = 0;
        State state = State::free;
        std::string id;
        std::string origin;
        std::size_t size = 0;
        Clock::time_point deadline;
    };

    void expire(Clock::time_point now);
    Slot* find(std::string_view id, std::initializer_list<State> states);
    Slot* room_for(std::size_t size);

    std::array<Slot, REPLY_SLOT_COUNT> slots_;
};

}  // namespace zm::shell::gtk

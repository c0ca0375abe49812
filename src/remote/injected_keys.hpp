#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>

#include "platform/input.hpp"

namespace zm::remote {

// The keys PC Remote's own batches hold down right now. A batch that would hold Ctrl and Alt
// together with Backspace, Delete, numpad Decimal or one of F1 to F12, counting what earlier
// batches left held, is refused whole: on X11 those chords kill the display server or switch
// terminals, and a name check alone misses them when the keys arrive in separate batches.
class InjectedKeys {
  public:
    // Sends the batch unless it is refused (nullopt); otherwise answers how many records the
    // desktop inserted. Batches are checked and sent one at a time, so two threads cannot
    // assemble a refused chord between them.
    std::optional<std::size_t> send(platform::InputSink& sink, std::span<const platform::InputRecord> batch);

    std::set<std::uint16_t> held() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::uint16_t> held_;
};

// Whether the held keys form a refused chord.
bool is_refused_chord(const std::set<std::uint16_t>& held);

}  // namespace zm::remote

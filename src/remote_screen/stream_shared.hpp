#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "remote_screen/records.hpp"

namespace zm::remote_screen {

inline constexpr std::uint32_t DEFAULT_MAX_WIDTH = 1920;
inline constexpr std::uint32_t DEFAULT_FPS = 30;

struct StreamSettings {
    std::uint64_t monitor_index = 0;
    std::uint32_t max_width = DEFAULT_MAX_WIDTH;  // 320..1920
    std::uint32_t fps = DEFAULT_FPS;              // 5..60
    bool sharp = true;
    bool rgba = false;
    bool force = true;  // the next frame goes out whole; cleared by the round that reads it
    bool operator==(const StreamSettings&) const = default;
};

std::uint32_t clamp_max_width(std::uint32_t max_width);
std::uint32_t clamp_fps(std::uint32_t fps);

// Wakes sessions that wait between frames: a settings change, a new viewer or a stop. Waiters
// on a thread wait on the counter; waiters on an event loop subscribe a wake-up.
class FrameNotifier {
public:
    using Wake = std::function<void()>;

    void notify();
    std::uint64_t count() const;
    // Waits until the counter differs from `seen` or the time is up.
    void wait(std::uint64_t seen, std::chrono::nanoseconds timeout) const;
    // The wake-up runs on every notify, under the notifier's lock, until it is unsubscribed; it
    // must not block or call back into the notifier.
    std::shared_ptr<Wake> subscribe(Wake wake);
    // Once this returns, the wake-up neither runs nor will run again.
    void unsubscribe(const std::shared_ptr<Wake>& wake);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t counter_ = 0;
    std::vector<std::shared_ptr<Wake>> wakes_;
};

// The stream server's record, shared by the commands, the accept thread and every connection.
struct StreamShared {
    Guarded<std::string> token;  // 64 hex digits while running, empty when stopped
    Guarded<StreamSettings> settings;
    FrameNotifier notifier;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> viewer_counter{0};
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> running{false};
};

// Makes a new viewer the current one, ending the session of the one before. Returns the viewer's
// id.
std::uint64_t admit_viewer(StreamShared& shared);

// Applies the fields given; the next frame goes out whole when what it shows changed.
void apply_stream_config(StreamShared& shared, const StreamConfigPatch& patch);

// Compares without an early exit; an empty candidate never matches.
bool token_equals(StreamShared& shared, std::string_view candidate);

// Pages allowed to watch: the service, the program's own pages, and local development servers.
bool origin_allowed(const std::optional<std::string_view>& origin);

}  // namespace zm::remote_screen

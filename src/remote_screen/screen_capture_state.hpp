#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zm::remote_screen {

inline constexpr std::uint32_t DEFAULT_MAX_WIDTH = 1920;
inline constexpr std::uint32_t DEFAULT_FPS = 30;

// Screen sharing's state, in its start state: grown by screen sharing's own code.
struct ScreenCaptureState {
    std::atomic<bool> stream_running{false};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint16_t> port{0};
    std::atomic<std::uint32_t> max_width{DEFAULT_MAX_WIDTH};
    std::atomic<std::uint32_t> fps{DEFAULT_FPS};
};

inline std::shared_ptr<ScreenCaptureState> build_screen_capture_state() {
    return std::make_shared<ScreenCaptureState>();
}

}  // namespace zm::remote_screen

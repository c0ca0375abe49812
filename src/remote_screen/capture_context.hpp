#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/encoding.hpp"
#include "base/guarded.hpp"
#include "remote_screen/cursor_overlay.hpp"
#include "remote_screen/monitors.hpp"
#include "remote_screen/scaler.hpp"

namespace zm::remote_screen {

struct CaptureSession;

inline constexpr std::uint64_t NO_MONITOR = ~std::uint64_t{0};

// What the last picture of a context was, to tell an unchanged screen from a new one.
struct LastFrame {
    std::uint64_t signature = 0;  // the pointer signature (duplication) or the picture's hash (copy)
    std::uint64_t monitor = NO_MONITOR;
    OutputSize size;
    // The last copied picture, so that a sampled hash that matches is confirmed pixel by pixel.
    Bytes pixels;
    // Where the desktop reports its changes: its change mark read before the last picture was
    // copied, the area copied, the pointer drawn in and the scaling. While all of them stay the
    // same, the desktop still shows that picture and needs no new copy.
    std::optional<std::uint64_t> change_mark;
    platform::DesktopRect area;
    PointerKey pointer;
    bool sharp = false;
};

// One capturing owner's cache: screen sharing has one, a support session another.
struct CaptureContext {
    CaptureContext();
    ~CaptureContext();

    // The duplication of one monitor, kept between captures.
    std::mutex session_mutex;
    std::unique_ptr<CaptureSession> session;
    // Reused by every frame command.
    std::mutex command_mutex;
    Bytes command_buffer;
    Guarded<LastFrame> last;
    // The scaler's columns for the window-system copy.
    std::mutex copy_mutex;
    ColumnTable copy_columns;
    // Wraps; survives a release of the session.
    std::atomic<std::uint32_t> frame_sequence{0};
};

// Drops the duplication and forgets the last picture; the frame sequence goes on.
void release_capture_session(CaptureContext& context);

}  // namespace zm::remote_screen

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "remote_screen/audio_capture.hpp"
#include "remote_screen/capture_context.hpp"
#include "remote_screen/curtain.hpp"
#include "remote_screen/file_transfer.hpp"
#include "remote_screen/stream_shared.hpp"
#include "remote_screen/viewer_input.hpp"

namespace zm::remote_screen {

// Screen sharing's state, one per process from start-up to exit.
struct ScreenCaptureState {
    // The stream server, its settings and its viewers.
    StreamShared stream;
    // What the frame commands and the stream capture through.
    CaptureContext capture;
    // The monitor the viewer's input refers to: the last one a frame showed.
    std::atomic<std::uint64_t> selected_monitor{0};
    // Files the viewer is sending into the Downloads folder.
    FileTransfers transfers;
    // The system-audio capture and its ring.
    AudioState audio;
    // The keys and buttons the viewer holds down.
    ViewerInput viewer;
    // The privacy curtain's running flag and generation.
    CurtainFlags curtain;
};

inline std::shared_ptr<ScreenCaptureState> build_screen_capture_state() {
    return std::make_shared<ScreenCaptureState>();
}

}  // namespace zm::remote_screen

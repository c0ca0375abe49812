#pragma once

#include "platform/audio_endpoint.hpp"
#include "platform/audio_source.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"
#include "platform/curtain_window.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/detached_desktop.hpp"
#include "platform/input.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/known_folders.hpp"
#include "platform/launcher.hpp"
#include "platform/machine_info.hpp"
#include "platform/media_sessions.hpp"
#include "platform/pointer.hpp"
#include "platform/power.hpp"
#include "platform/processes.hpp"
#include "platform/program_info.hpp"
#include "platform/program_starter.hpp"
#include "platform/secure_desktop.hpp"

namespace zm::platform {

// The desktop services the subsystems use, one implementation per operating system.
struct PlatformServices {
    Clock& clock;
    // A backend that has no service of a kind leaves it detached.
    InputSink& input = detached_input();
    KeyboardLayout& keyboard_layout = detached_keyboard_layout();
    KeyState& keys = detached_keys();
    Pointer& pointer = detached_pointer();
    Power& power = detached_power();
    DesktopWindows& windows = detached_windows();
    Processes& processes = detached_processes();
    AudioEndpoint& audio = detached_audio();
    // What the default output device plays, recorded.
    AudioSource& audio_source = detached_audio_source();
    KnownFolders& folders = detached_folders();
    Launcher& launcher = detached_launcher();
    MachineInfo& machine = detached_machine();
    // Monitors and their pixels, and the change-aware duplication where the system has one.
    Screen& screen = detached_screen();
    Duplication& duplication = no_duplication();
    ProgramStarter& programs = detached_programs();
    SecureDesktop& secure_desktop = detached_secure_desktop();
    ProgramInfo& program_info = detached_program_info();
    MediaSessions& media_sessions = detached_media_sessions();
    Clipboard& clipboard = detached_clipboard();
    // The privacy curtain's window.
    CurtainWindows& curtain = detached_curtain();
};

}  // namespace zm::platform

#pragma once

#include "platform/audio_endpoint.hpp"
#include "platform/audio_source.hpp"
#include "platform/clipboard.hpp"
#include "platform/curtain_window.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/duplication.hpp"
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
#include "platform/program_starter.hpp"
#include "platform/screen.hpp"
#include "platform/program_info.hpp"
#include "platform/secure_desktop.hpp"

namespace zm::platform {

// The services of a desktop the program cannot reach, for a backend that supplies none of its
// own: every batch is refused (nothing inserted), no key is held, the pointer cannot be read, no
// window or process is seen, the volume cannot be read nor the sound recorded, no user folder
// is known, nothing launches or starts, the machine tells nothing about itself, no power action
// is accepted, no monitor is listed, no pixel can be copied, no monitor is duplicated, no secure
// desktop is seen, programs have no names or icons, no media plays, the clipboard cannot be
// reached and no curtain can be shown. Features that need them fail the way they fail when the
// desktop refuses them.
InputSink& detached_input();
KeyboardLayout& detached_keyboard_layout();
KeyState& detached_keys();
Pointer& detached_pointer();
Power& detached_power();
DesktopWindows& detached_windows();
Processes& detached_processes();
AudioEndpoint& detached_audio();
AudioSource& detached_audio_source();
KnownFolders& detached_folders();
Launcher& detached_launcher();
MachineInfo& detached_machine();
Screen& detached_screen();
Duplication& no_duplication();
ProgramStarter& detached_programs();
SecureDesktop& detached_secure_desktop();
ProgramInfo& detached_program_info();
MediaSessions& detached_media_sessions();
Clipboard& detached_clipboard();
CurtainWindows& detached_curtain();

}  // namespace zm::platform

#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "platform/services.hpp"
#include "shell/services.hpp"
#include "sim/output.hpp"
#include "sim/sim_clipboard.hpp"
#include "sim/sim_curtain.hpp"
#include "sim/sim_facilities.hpp"
#include "sim/sim_media.hpp"
#include "sim/sim_platform.hpp"
#include "sim/sim_screen.hpp"
#include "sim/sim_presence.hpp"
#include "sim/sim_shell.hpp"
#include "sim/sim_system.hpp"

namespace zm {
class App;
}

namespace zm::sim {

// The whole simulated desktop a test or the harness runs the core on.
struct SimDesktop {
    explicit SimDesktop(Output* output = nullptr, std::vector<std::string> start_urls = {});

    shell::ShellServices services(shell::Paths paths = {},
                                  std::vector<std::string> args = {"zolmar-desktop"});
    platform::PlatformServices platform();

    SimEventLoop loop;
    SimControl control;
    SimWindowBackend windows;
    SimTray tray;
    SimAutostart autostart;
    SimDeepLinks deep_links;
    SimSingleInstance single_instance;
    SimOpener opener;
    SimWindowState window_state;
    SimNotifier notifier;
    ManualClock clock;
    SimPointer pointer;
    SimKeyState keys;
    SimKeyboardLayout keyboard_layout;
    SimInputSink input;
    SimPower power;
    SimWindows desktop_windows;
    SimProcesses processes;
    SimAudio audio;
    SimAudioSource audio_source;
    SimKnownFolders folders;
    SimLauncher launcher;
    SimMachine machine;
    SimScreen screen;
    SimProgramStarter programs;
    SimSecureDesktop secure_desktop;
    SimProgramInfo program_info;
    SimMediaSessions media_sessions;
    SimClipboard clipboard;
    SimCurtainWindows curtain;
    // Where presence's browser bridge listens first; 0: any free port, so that tests never take
    // the port of the user's running program.
    std::uint16_t bridge_port = 0;
};

// Ends presence's threads on the simulated desktop before it goes: stops presence, wakes every
// sleeper on the clock and waits a bounded time for the worker and refreshes to finish.
void stop_presence_threads(App& app, SimDesktop& desktop);

}  // namespace zm::sim

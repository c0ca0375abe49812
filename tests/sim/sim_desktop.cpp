#include "sim/sim_desktop.hpp"

#include <thread>

#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"

namespace zm::sim {

SimDesktop::SimDesktop(Output* output, std::vector<std::string> start_urls)
    : control(output),
      windows(output),
      tray(output),
      autostart(output),
      deep_links(output, std::move(start_urls)),
      opener(output),
      window_state(output),
      notifier(output),
      input(output, pointer),
      power(output),
      desktop_windows(output),
      processes(output),
      audio(output),
      launcher(output),
      programs(output),
      curtain(output) {}

shell::ShellServices SimDesktop::services(shell::Paths paths, std::vector<std::string> args) {
    return {
        .loop = loop,
        .control = control,
        .window_backend = windows,
        .tray = tray,
        .autostart = autostart,
        .deep_links = deep_links,
        .single_instance = single_instance,
        .opener = opener,
        .window_state = window_state,
        .notifier = notifier,
        .paths = std::move(paths),
        .args = std::move(args),
        // No feed unless a test names one: a simulated program never reaches the network.
        .updater = {.endpoints = std::vector<std::string>{}},
    };
}

platform::PlatformServices SimDesktop::platform() {
    return {
        .clock = clock,
        .input = input,
        .keyboard_layout = keyboard_layout,
        .keys = keys,
        .pointer = pointer,
        .power = power,
        .windows = desktop_windows,
        .processes = processes,
        .audio = audio,
        .audio_source = audio_source,
        .folders = folders,
        .launcher = launcher,
        .machine = machine,
        .screen = screen,
        .programs = programs,
        .secure_desktop = secure_desktop,
        .program_info = program_info,
        .media_sessions = media_sessions,
        .clipboard = clipboard,
        .curtain = curtain,
    };
}

void stop_presence_threads(App& app, SimDesktop& desktop) {
    presence::stop_presence(app);
    desktop.clock.release_sleepers();
    desktop.media_sessions.release();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto& state = app.state<presence::PresenceState>();
    while (std::chrono::steady_clock::now() < give_up &&
           (state.worker_running || state.refreshes.with([](const auto& q) { return q.running; })))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zm::sim

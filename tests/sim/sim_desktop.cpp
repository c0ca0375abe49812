#include "sim/sim_desktop.hpp"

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
      programs(output) {}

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
        .launcher = launcher,
        .machine = machine,
        .screen = screen,
        .programs = programs,
    };
}

}  // namespace zm::sim

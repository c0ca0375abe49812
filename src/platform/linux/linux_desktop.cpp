#include "platform/linux/linux_desktop.hpp"

#include "platform/linux/command_runner.hpp"
#include "platform/linux/desktop_program_info.hpp"
#include "platform/linux/logind_power.hpp"
#include "platform/linux/machine_facts.hpp"
#include "platform/linux/mpris_sessions.hpp"
#include "platform/linux/proc_processes.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_capture.hpp"
#include "platform/linux/screen_locker.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/spawn_launcher.hpp"
#include "platform/linux/spawn_starter.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_curtain.hpp"
#include "platform/linux/x11_input.hpp"
#include "platform/linux/x11_keyboard.hpp"
#include "platform/linux/x11_pointer.hpp"
#include "platform/linux/x11_windows.hpp"
#include "platform/linux/xdg_folders.hpp"

namespace zm::platform {

struct LinuxDesktop::Parts {
    // Input and pointer share one connection; the key state has its own, so the kill chord's
    // polling never waits for an injected batch, and so do the windows, so that a slow window list
    // never holds input up.
    std::unique_ptr<linux_x11::X11Connection> input_display;
    std::unique_ptr<linux_x11::X11Connection> window_display;
    std::string x11_error;
    std::unique_ptr<linux_x11::X11Input> input;
    std::unique_ptr<linux_x11::X11Keyboard> keyboard;
    std::unique_ptr<linux_x11::X11Pointer> pointer;
    std::unique_ptr<linux_x11::X11Windows> windows;
    std::unique_ptr<linux_x11::X11Clipboard> clipboard;
    std::unique_ptr<linux_x11::X11CurtainWindows> curtain;
    linux_proc::ProcProcesses processes;
    linux_pulse::PulseAudioEndpoint audio;
    linux_pulse::PulseAudioSource audio_source;
    linux_xdg::XdgFolders folders;
    linux_launch::SpawnLauncher launcher;
    SpawnStarter programs;
    linux_proc::LinuxMachineInfo machine;
    linux_power::SpawningCommandRunner spawning_runner;
    std::unique_ptr<linux_power::LogindPower> power;
    // Presence: the locker and the media players on the session bus, program names and icons from
    // the desktop entries and, with a display, from the windows.
    linux_glib::GObjectPtr<GDBusConnection> session_bus = linux_dbus::open_session_bus();
    linux_dbus::ScreenLocker locker{session_bus.get()};
    linux_dbus::MprisSessions media{session_bus.get()};
    std::unique_ptr<linux_x11::DesktopProgramInfo> program_info;
};

LinuxDesktop::LinuxDesktop(linux_power::CommandRunner* runner, bool curtain_for_tests)
    : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    auto input_display = linux_x11::X11Connection::open();
    auto window_display = linux_x11::X11Connection::open();
    auto keys_display = linux_x11::X11Connection::open();
    if (input_display && window_display && keys_display) {
        p.input_display = std::move(*input_display);
        p.window_display = std::move(*window_display);
        p.input = std::make_unique<linux_x11::X11Input>(*p.input_display);
        p.keyboard = std::make_unique<linux_x11::X11Keyboard>(std::move(*keys_display));
        p.pointer = std::make_unique<linux_x11::X11Pointer>(*p.input_display);
        p.windows = std::make_unique<linux_x11::X11Windows>(*p.window_display);
        p.clipboard = std::make_unique<linux_x11::X11Clipboard>();
        p.curtain = std::make_unique<linux_x11::X11CurtainWindows>(curtain_for_tests);
    } else {
        p.x11_error = !input_display    ? input_display.error()
                      : !window_display ? window_display.error()
                                        : keys_display.error();
    }
    p.power = std::make_unique<linux_power::LogindPower>(runner ? *runner : p.spawning_runner,
                                                         p.window_display.get());
    p.program_info = std::make_unique<linux_x11::DesktopProgramInfo>(p.window_display.get());
}

LinuxDesktop::~LinuxDesktop() = default;

const std::string& LinuxDesktop::x11_error() const {
    return parts_->x11_error;
}

PlatformServices LinuxDesktop::services(Clock& clock, Screen& screen) {
    Parts& p = *parts_;
    // Without a display the X-backed services stay detached; the rest work regardless.
    const bool x = p.input_display != nullptr;
    return {
        .clock = clock,
        .input = x ? static_cast<InputSink&>(*p.input) : detached_input(),
        .keyboard_layout = x ? static_cast<KeyboardLayout&>(*p.keyboard) : detached_keyboard_layout(),
        .keys = x ? static_cast<KeyState&>(*p.keyboard) : detached_keys(),
        .pointer = x ? static_cast<Pointer&>(*p.pointer) : detached_pointer(),
        .power = *p.power,
        .windows = x ? static_cast<DesktopWindows&>(*p.windows) : detached_windows(),
        .processes = p.processes,
        .audio = p.audio,
        .audio_source = p.audio_source,
        .folders = p.folders,
        .launcher = p.launcher,
        .machine = p.machine,
        .screen = screen,
        .programs = p.programs,
        .secure_desktop = p.locker,
        .program_info = *p.program_info,
        .media_sessions = p.media,
        .clipboard = x ? static_cast<Clipboard&>(*p.clipboard) : detached_clipboard(),
        .curtain = x ? static_cast<CurtainWindows&>(*p.curtain) : detached_curtain(),
    };
}

}  // namespace zm::platform

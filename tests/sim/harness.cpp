#include "sim/harness.hpp"

#include <chrono>

#include "app/setup.hpp"
#include "app/startup.hpp"
#include "base/fatal.hpp"
#include "base/url.hpp"
#include "presence/presence_state.hpp"

namespace zm::sim {
namespace {

constexpr auto REPLY_WAIT_AT_QUIT = std::chrono::seconds(10);

shell::Paths harness_paths(const HarnessOptions& options) {
    shell::Paths paths;
    if (options.data_dir) {
        paths.data_dir = *options.data_dir;
        paths.local_data_dir = *options.data_dir / "local";
    }
    return paths;
}

}  // namespace

std::map<std::string, Operation>& operations() {
    static std::map<std::string, Operation> table;
    return table;
}

bool apply_power_condition(SimDesktop& desktop, std::string_view key, const Json& value) {
    if (key == "power_fails" && value.is_boolean()) {
        desktop.power.set_failing(value.get<bool>());
    } else if (key == "uptime_s" && value.is_number_unsigned()) {
        desktop.power.set_uptime(std::chrono::seconds(value.get<std::uint64_t>()));
    } else {
        return false;
    }
    return true;
}

// {"autostart":bool,"autostart_error":text,"tray_error":text,"window_error":text,
//  "toast_error":text,"wall_time_ms":number,"power_fails":bool,"uptime_s":number,"bridge_port":number}
std::expected<void, std::string> apply_start_conditions(SimDesktop& desktop, const Json& conditions) {
    if (!conditions.is_object()) return std::unexpected("--desktop needs a JSON object");
    for (const auto& [key, value] : conditions.items()) {
        if (apply_power_condition(desktop, key, value)) continue;
        if (key == "autostart" && value.is_boolean()) {
            desktop.autostart.preset(value.get<bool>());
        } else if (key == "autostart_error" && value.is_string()) {
            desktop.autostart.fail_with(value.get<std::string>());
        } else if (key == "tray_error" && value.is_string()) {
            desktop.tray.fail_with(value.get<std::string>());
        } else if (key == "window_error" && value.is_string()) {
            desktop.windows.fail_with(value.get<std::string>());
        } else if (key == "toast_error" && value.is_string()) {
            desktop.notifier.fail_with(value.get<std::string>());
        } else if (key == "bridge_port" && value.is_number_unsigned() &&
                   value.get<std::uint64_t>() <= 65535) {
            desktop.bridge_port = value.get<std::uint16_t>();
        } else if (key == "wall_time_ms" && value.is_number_integer()) {
            desktop.clock.set_wall(
                platform::Clock::WallTime(std::chrono::milliseconds(value.get<std::int64_t>())));
        } else {
            return std::unexpected("--desktop: unknown or mistyped \"" + key + "\"");
        }
    }
    return {};
}

std::vector<std::string> start_links(const std::vector<std::string>& argv) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < argv.size(); ++i)
        if (ascii_lower(argv[i].substr(0, 7)) == "zolmar:") links.push_back(argv[i]);
    return links;
}

Harness::Harness(HarnessOptions options, std::ostream& out)
    : output_(out),
      desktop_(&output_, start_links(options.argv)),
      commands_(&output_),
      start_conditions_(apply_start_conditions(desktop_, options.desktop)) {
    if (!start_conditions_) return;
    auto services = desktop_.services(harness_paths(options), options.argv);
    if (options.update_feed) {
        services.updater.endpoints = std::vector<std::string>{*options.update_feed};
        services.updater.allow_loopback_http = true;
    }
    if (options.update_key) services.updater.public_key = *options.update_key;
    app_ = app::build_application(std::move(services), platform_services(options));
    app_->state<presence::PresenceState>().bridge_wanted_port = desktop_.bridge_port;
    // The shell runs the set-up once its loop is ready, on the loop thread.
    desktop_.loop.call([this] { setup_ = app::setup_app(*app_); });
}

Harness::~Harness() {
    // Tasks and presence's threads may still hold the app; stop them before the simulated
    // desktop goes away.
    if (!app_) return;
    stop_presence_threads(*app_, desktop_);
    app_->runtime().stop();
}

platform::PlatformServices Harness::platform_services(const HarnessOptions& options) {
    if (options.platform != "linux") return desktop_.platform();
    linux_desktop_ = std::make_unique<platform::LinuxDesktop>(&commands_, options.curtain == "test");
    if (!linux_desktop_->x11_error().empty())
        output_.line(dump(OrderedJson{{"ev", "platform"}, {"x11_error", linux_desktop_->x11_error()}}));
    platform::PlatformServices real = linux_desktop_->services(desktop_.clock, desktop_.screen);
    return {
        .clock = real.clock,
        .input = real.input,
        .keyboard_layout = real.keyboard_layout,
        .keys = real.keys,
        .pointer = real.pointer,
        .power = options.power == "logind" ? real.power : desktop_.power,
        .windows = real.windows,
        .processes = real.processes,
        .audio = real.audio,
        .audio_source = real.audio_source,
        .folders = real.folders,
        .launcher = real.launcher,
        .machine = real.machine,
        .screen = real.screen,
        // The installer is recorded, never started, whichever desktop the core runs on.
        .programs = desktop_.programs,
        .secure_desktop = real.secure_desktop,
        .program_info = real.program_info,
        .media_sessions = real.media_sessions,
        .clipboard = real.clipboard,
        .curtain = real.curtain,
    };
}

int Harness::run(std::istream& in) {
    if (!start_conditions_) {
        error(start_conditions_.error());
        return 2;
    }
    if (!setup_) {
        const std::string message = "Failed to setup app: " + setup_.error();
        output_.line(dump(OrderedJson{{"ev", "fatal"}, {"message", message}}));
        fatal(message);
    }
    std::string line;
    while (!desktop_.control.exit_code() && std::getline(in, line)) {
        if (line.empty()) continue;
        // Read as strictly as the web view's command layer reads a call's arguments.
        auto op = parse_json_strict(line);
        if (!op) {
            error("bad_json: " + op.error());
            continue;
        }
        if (!op->is_object() || !op->contains("op") || !(*op)["op"].is_string()) {
            error("an operation is an object with a string \"op\"");
            continue;
        }
        const std::string& name = (*op)["op"].get_ref<const std::string&>();
        if (name == "quit") break;
        const auto it = operations().find(name);
        if (it == operations().end()) {
            error("unknown op \"" + name + "\"");
            continue;
        }
        if (auto done = it->second(*this, *op); !done) error(name + ": " + done.error());
    }
    wait_for_replies();
    desktop_.loop.drain();
    return desktop_.control.exit_code().value_or(0);
}

void Harness::expect_reply() {
    std::lock_guard lock(pending_mutex_);
    ++pending_;
}

void Harness::reply_arrived() {
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) pending_done_.notify_all();
}

void Harness::error(const std::string& text) {
    output_.line(dump(OrderedJson{{"ev", "error"}, {"error", text}}));
}

void Harness::wait_for_replies() {
    std::unique_lock lock(pending_mutex_);
    pending_done_.wait_for(lock, REPLY_WAIT_AT_QUIT, [&] { return pending_ == 0; });
}

}  // namespace zm::sim

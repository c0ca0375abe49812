#include "update/updates.hpp"

#include <algorithm>
#include <ranges>

#include "config/build_settings.hpp"
#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "desktop/markers.hpp"
#include "desktop/shared.hpp"
#include "desktop/switches.hpp"
#include "update/update_state.hpp"

namespace zm::update {
namespace {

// What this build is, in the feed's words; no installer kind is recorded in a Linux build.
const TargetPlatform THIS_PLATFORM{.os = "linux", .arch = "x86_64", .installer_kind = "unknown"};

constexpr HttpLimits FEED_LIMITS{.total = std::chrono::minutes(2)};
constexpr HttpLimits PACKAGE_LIMITS{.total = std::chrono::hours(1)};
constexpr auto INSTALL_DELAY_AFTER_CLOSE = std::chrono::seconds(3);

bool update_waiting(App& app) {
    // Only looked at: copying the package out would cost its whole size.
    return app.state<UpdateState>().pending_update.with(
        [](const std::optional<PendingUpdate>& update) { return update.has_value(); });
}

// Steps shared by a pass and "update now": build, check, download and verify. nullopt when
// there is nothing newer.
std::expected<std::optional<PendingUpdate>, std::string> fetch_update(App& app) {
    auto updater = Updater::build(updater_settings(app));
    if (!updater) return std::unexpected(updater.error());
    auto offer = updater->check();
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return std::nullopt;
    auto package = updater->download(**offer);
    if (!package) return std::unexpected(package.error());
    return PendingUpdate{std::move(**offer), std::move(*package)};
}

void update_check_loop(App& app, platform::Clock::MonotonicTime first) {
    for (auto deadline = first; wait_until(app, deadline);
         deadline = app.clock().monotonic_now() + CHECK_PERIOD)
        update_check_round(app);
}

}  // namespace

bool wait_until(App& app, platform::Clock::MonotonicTime deadline) {
    return app.clock().sleep_until(deadline, app.runtime().stop_token());
}

UpdaterSettings updater_settings(const App& app) {
    const auto& context = app.context();
    const auto& environment = app.shell().updater;
    UpdaterSettings settings;
    const Json& configured = context.config.facility_settings.at("updater");
    if (environment.endpoints) {
        settings.endpoints = *environment.endpoints;
    } else {
        for (const auto& endpoint : configured.at("endpoints"))
            if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    }
    settings.public_key = environment.public_key.value_or(context.updater_public_key());
    const Json& mode = configured.value("/windows/installMode"_json_pointer, Json("passive"));
    settings.install_mode =
        parse_install_mode(mode.is_string() ? mode.get<std::string>() : "").value_or(InstallMode::passive);
    settings.current_version = context.package_info.version;
    settings.target = THIS_PLATFORM;
    settings.http = HttpPolicy{.allow_loopback_http = environment.allow_loopback_http,
                               .trusted_certificate = environment.trusted_certificate,
                               .trusted_hosts = environment.trusted_hosts};
    settings.feed_limits = FEED_LIMITS;
    settings.package_limits = PACKAGE_LIMITS;
    settings.package_max_bytes = config::UPDATE_PACKAGE_MAX_BYTES;
    // The user's own folder rather than the shared temporary one, which may forbid running programs.
    if (const auto& local = app.paths().local_data_dir) {
        settings.installer_parent = *local / "update";
    } else {
        std::error_code error;
        settings.installer_parent = std::filesystem::temp_directory_path(error);
    }
    // The installer starts the new release with these: a link would be acted on a second time,
    // and anything else could reach the installer's own option parser.
    for (const auto& arg : app.args() | std::views::drop(1))
        if (std::ranges::find(desktop::PROGRAM_SWITCHES, arg) != desktop::PROGRAM_SWITCHES.end())
            settings.program_args.push_back(arg);
    return settings;
}

void start_update_check_loop(App& app) {
    // The first deadline is fixed now, not when a pool thread gets to the task.
    const auto first = app.clock().monotonic_now() + FIRST_CHECK_DELAY;
    // The whole loop, waits and passes, lives on one thread of the blocking pool: a task awaiting
    // each wait would hold a task thread as well, for the life of the process.
    (void)app.runtime().run_blocking(
        [app = app.shared_from_this(), first] { update_check_loop(*app, first); });
}

void update_check_round(App& app) {
    if (update_waiting(app)) {
        install_update_if_hidden(app);
        return;
    }
    auto fetched = fetch_update(app);
    if (!fetched || !*fetched) return;
    app.state<UpdateState>().pending_update.set(std::move(*fetched));
    install_update_if_hidden(app);
}

void install_update_if_hidden(App& app) {
    const auto main = app.windows().find(std::string(desktop::MAIN_WINDOW));
    if (main && main->is_visible()) return;
    (void)install_update_and_restart(app, true);
}

std::expected<void, std::string> install_update_and_restart(App& app, bool hidden) {
    auto pending = app.state<UpdateState>().pending_update.take();
    if (!pending) return {};
    const auto& dir = app.paths().data_dir;
    if (hidden && dir) (void)desktop::write_marker(*dir, desktop::UPDATED_HIDDEN_MARKER);
    (void)app.shell().window_state.save(shell::STATE_ALL);

    auto updater = Updater::build(updater_settings(app));
    auto installed = updater ? updater->install(pending->description, pending->package, app.platform().programs)
                             : std::expected<void, std::string>(std::unexpected(updater.error()));
    if (!installed) {
        // Nothing was stopped for an installer that never ran: the work goes on, and the page's
        // picture of it (the curtain, a stream, a session) stays true.
        if (hidden) (void)desktop::take_updated_hidden_marker(app, 0);
        return installed;
    }
    // Only now, with the installer running: nothing of ours may outlive the process holding a key
    // down, and the installer holds none of our descriptors, so it needs nothing stopped earlier.
    // Windows close freely from here on; set any earlier, a close while the installer was still
    // being written would end the process without these stop steps, and without an installer.
    app.state<desktop::Shared>().exiting = true;
    app.state<UpdateState>().stop_for_install(app);
    app.shell().control.exit(0);
    return {};
}

void install_after_close(App& app) {
    if (!update_waiting(app)) return;
    // The delay counts from the close, not from when a thread gets to run.
    const auto deadline = app.clock().monotonic_now() + INSTALL_DELAY_AFTER_CLOSE;
    (void)app.runtime().run_blocking([app = app.shared_from_this(), deadline] {
        if (wait_until(*app, deadline)) install_update_if_hidden(*app);
    });
}

std::expected<void, std::string> update_now(App& app) {
    if (app.state<UpdateState>().update_in_progress.exchange(true)) return {};
    struct ClearOnReturn {
        std::atomic<bool>& flag;
        ~ClearOnReturn() { flag = false; }
    } clear{app.state<UpdateState>().update_in_progress};

    if (!update_waiting(app)) {
        auto fetched = fetch_update(app);
        if (!fetched) return std::unexpected(fetched.error());
        if (!*fetched) return std::unexpected("no update");
        app.state<UpdateState>().pending_update.set(std::move(*fetched));
    }
    return install_update_and_restart(app, false);
}

void connect_update_commands(desktop::CommandRegistry& registry) {
    // Runs as a task: the check and the download may take a while.
    registry.connect("update_now", [](const desktop::Invocation& call) -> desktop::CommandResult {
        return desktop::reply_with(update_now(call.app));
    });
}

}  // namespace zm::update

#include "remote/config_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "remote/builtin_decks.hpp"
#include "remote/record_readers.hpp"
#include "remote/record_writers.hpp"
#include "remote/remote_state.hpp"
#include "remote/sanitize.hpp"
#include "remote/session.hpp"
#include "remote/shutdown_timer.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

namespace fs = std::filesystem;

constexpr int RENAME_ATTEMPTS = 5;
constexpr auto RENAME_RETRY_WAIT = std::chrono::milliseconds(30);
constexpr double LONGEST_TIMER_S = 86400;
constexpr double SHORTEST_TIMER_S = 1;
constexpr std::string_view BAD_SUFFIX = ".bad-";

// Writes the text to a new temporary file beside `target` and flushes it; gives its name.
std::expected<fs::path, std::string> write_synced_temp(const fs::path& target, std::string_view text) {
    const auto temp = files::create_temp_beside(target);
    if (!temp) return std::unexpected(files::os_error_text(temp.error()));
    const int fd = temp->fd;
    auto fail = [&] {
        const int error = errno;
        ::close(fd);
        ::unlink(temp->path.c_str());
        return std::unexpected(files::os_error_text(error));
    };
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail();
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) return fail();
    // Linux releases the descriptor even when close fails, so it is never retried.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp->path.c_str());
        return std::unexpected(files::os_error_text(error));
    }
    return temp->path;
}

std::expected<void, std::string> sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(files::os_error_text(errno));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) return std::unexpected(files::os_error_text(error));
    return {};
}

// The epoch seconds of a "pc-remote.json.bad-<n>" name.
std::optional<std::int64_t> bad_file_stamp(const std::string& name) {
    const std::string prefix = std::string(CONFIG_FILE_NAME) + std::string(BAD_SUFFIX);
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    std::int64_t stamp = 0;
    const char* end = name.data() + name.size();
    const auto [at, error] = std::from_chars(name.data() + prefix.size(), end, stamp);
    if (error != std::errc() || at != end) return std::nullopt;
    return stamp;
}

// The file just moved aside always stays, whatever its stamp: a clock set back since earlier
// files were kept would otherwise make it the oldest and remove it at once.
void prune_unreadable_files(const fs::path& folder, const fs::path& just_kept) {
    std::vector<std::pair<std::int64_t, fs::path>> older;
    std::error_code ec;
    // Stepped with an error code: a failing directory read must not throw on the saving thread.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto stamp = bad_file_stamp(it->path().filename().string());
        if (stamp && it->path() != just_kept) older.emplace_back(*stamp, it->path());
    }
    std::ranges::sort(older, std::greater{});
    for (std::size_t i = KEPT_UNREADABLE_FILES - 1; i < older.size(); ++i) fs::remove(older[i].second, ec);
}

std::string normalized_input_device(const std::string& stored) {
    std::string lower = stored;
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return lower == "virtual" ? "virtual" : "native";
}

template <class T, class F>
std::vector<T> resanitized(const std::vector<T>& stored, F resanitize, std::size_t limit) {
    std::vector<T> out;
    for (const T& record : stored) {
        if (out.size() == limit) break;
        if (auto clean = resanitize(record)) out.push_back(std::move(*clean));
    }
    return out;
}

void clean_loaded(PersistedConfig& config) {
    config.input_device = normalized_input_device(config.input_device);
    config.macros = resanitized(config.macros, resanitize_stored_macro, MAX_MACROS);
    config.shortcuts = resanitized(config.shortcuts, resanitize_stored_shortcut, MAX_SHORTCUTS);
    config.decks =
        config.decks ? resanitized(*config.decks, resanitize_stored_deck, MAX_DECKS) : builtin_game_decks();
}

// Keeps a stored timer only when it still means what the user set: due in 1 s to a day, and
// set since the machine last started (a shutdown scheduled before a restart died with it).
bool restore_timer(const ShutdownTimer& timer, double now, std::chrono::milliseconds uptime,
                   platform::Power& power) {
    const double remaining = timer.deadline_epoch_s - now;
    const double boot = now - static_cast<double>(uptime.count() / 1000);
    if (remaining > LONGEST_TIMER_S || remaining < SHORTEST_TIMER_S || timer.set_at_epoch_s < boot)
        return false;
    return schedule_shutdown(power, static_cast<std::uint64_t>(std::round(remaining)));
}

}  // namespace

std::expected<void, std::string> save_remote_config_file(const fs::path& folder,
                                                         const PersistedConfig& config) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("create_dir_all: " + files::os_error_text(ec.value()));

    const fs::path target = folder / CONFIG_FILE_NAME;
    const auto temp = write_synced_temp(target, dump(serialize_persisted_config(config), 2));
    if (!temp) return std::unexpected("write tmp: " + temp.error());

    for (int attempt = 1;; ++attempt) {
        if (::rename(temp->c_str(), target.c_str()) == 0) break;
        const int error = errno;
        if (attempt == RENAME_ATTEMPTS) {
            // The newest settings stay, under the one name a user looks for. A rename replaces
            // whatever sits at that name and never follows it.
            fs::path kept = target;
            kept += ".tmp";
            if (::rename(temp->c_str(), kept.c_str()) != 0) ::unlink(temp->c_str());
            return std::unexpected("rename failed: " + files::os_error_text(error));
        }
        std::this_thread::sleep_for(RENAME_RETRY_WAIT);
    }
    if (auto synced = sync_folder(folder); !synced) return std::unexpected("sync folder: " + synced.error());
    return {};
}

std::expected<void, std::string> keep_unreadable_file(const fs::path& folder, std::int64_t epoch_seconds) {
    const fs::path current = folder / CONFIG_FILE_NAME;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(current, ec))) return {};
    // A name already taken would be replaced: step past it.
    fs::path aside;
    for (std::int64_t stamp = epoch_seconds;; ++stamp) {
        aside = folder / (std::string(CONFIG_FILE_NAME) + std::string(BAD_SUFFIX) + std::to_string(stamp));
        if (!fs::exists(fs::symlink_status(aside, ec))) break;
    }
    fs::rename(current, aside, ec);
    if (ec) return std::unexpected("keep unreadable file: " + files::os_error_text(ec.value()));
    prune_unreadable_files(folder, aside);
    return {};
}

void save_remote_config(RemoteSettings& settings, const platform::Clock& clock) {
    if (!settings.config_path) return;
    if (settings.keep_unreadable_file) {
        const auto now = static_cast<std::int64_t>(now_epoch_seconds(clock));
        if (!keep_unreadable_file(*settings.config_path, now)) return;
        settings.keep_unreadable_file = false;
    }
    (void)save_remote_config_file(*settings.config_path, settings.config);
}

LoadedConfig load_remote_config(const fs::path& folder, const platform::Clock& clock,
                                platform::Power& power) {
    const fs::path file = folder / CONFIG_FILE_NAME;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) {
        LoadedConfig fresh{default_persisted_config(), false};
        (void)save_remote_config_file(folder, fresh.config);
        return fresh;
    }
    auto text = files::read_all(file);
    auto read = text ? read_persisted_config(*text) : std::unexpected(text.error());
    if (!read) return {default_persisted_config(), true};

    LoadedConfig loaded{std::move(*read), false};
    clean_loaded(loaded.config);
    if (const auto& timer = loaded.config.shutdown_timer;
        timer && !restore_timer(*timer, now_epoch_seconds(clock), power.uptime(), power)) {
        loaded.config.shutdown_timer.reset();
        (void)save_remote_config_file(folder, loaded.config);
    }
    return loaded;
}

void load_remote_config_at_startup(App& app) {
    const auto& folder = app.paths().data_dir;
    if (!folder) return;
    LoadedConfig loaded = load_remote_config(*folder, app.clock(), app.platform().power);
    const bool lan_on = app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        settings.config = std::move(loaded.config);
        settings.config_path = *folder;
        settings.keep_unreadable_file = loaded.unreadable;
        return settings.config.enabled && settings.config.lan_enabled;
    });
    // LAN access left on at the last run is on again: paired phones expect to find the PC.
    if (lan_on) {
        apply_lan_setting(app);
    } else {
        refresh_tray_stop_item(app);
    }
}

}  // namespace zm::remote

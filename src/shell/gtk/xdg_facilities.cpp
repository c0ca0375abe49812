#include "shell/gtk/xdg_facilities.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include <gio/gio.h>

#include "base/files.hpp"
#include "base/url.hpp"
#include "shell/gtk/desktop_entry.hpp"

namespace zm::shell::gtk {
namespace {

const std::string NOT_RESOLVED = "the user's configuration folder does not resolve";

std::expected<void, std::string> write_text(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("create folder: " + ec.message());
    return files::write_atomic(path, text);
}

// Takes the GError's message and frees it.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::string executable_path() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "zolmar-desktop";
    return std::string(buffer, static_cast<std::size_t>(n));
}

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> config_home, std::string identifier,
                           std::string name, std::string executable)
    : config_home_(std::move(config_home)),
      identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)) {}

std::expected<std::filesystem::path, std::string> XdgAutostart::entry_path() const {
    if (!config_home_) return std::unexpected(NOT_RESOLVED);
    return *config_home_ / "autostart" / (identifier_ + ".desktop");
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
    const auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) return false;
    const auto text = files::read_all(*path);
    if (!text) return std::unexpected(text.error());
    return autostart_entry_enabled(*text);
}

std::expected<void, std::string> XdgAutostart::enable() {
    const auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    // Written whole, so a switch-off the user left in the entry is undone too.
    return write_text(*path,
                      desktop_entry_text({.name = name_, .exec = exec_value({executable_, "--hidden"})}));
}

std::expected<void, std::string> XdgAutostart::disable() {
    const auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return std::unexpected("remove: " + ec.message());
    return {};
}

XdgDeepLinks::XdgDeepLinks(std::optional<std::filesystem::path> config_home,
                           std::optional<std::filesystem::path> data_home, std::string identifier,
                           std::string name, std::string executable, std::vector<std::string> schemes,
                           std::vector<std::string> args)
    : config_home_(std::move(config_home)),
      data_home_(std::move(data_home)),
      identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      schemes_(std::move(schemes)),
      args_(std::move(args)) {}

std::expected<void, std::string> XdgDeepLinks::register_schemes(const std::vector<std::string>& schemes) {
    if (!config_home_ || !data_home_) return std::unexpected(NOT_RESOLVED);
    std::vector<std::string> mimes;
    for (const auto& scheme : schemes) mimes.push_back("x-scheme-handler/" + scheme);
    const std::string desktop_id = identifier_ + ".desktop";
    const EntrySpec entry{
        .name = name_, .exec = exec_value({executable_}, "%u"), .mime_types = mimes, .no_display = true};
    if (auto written = write_text(*data_home_ / "applications" / desktop_id, desktop_entry_text(entry));
        !written)
        return written;
    const auto list_path = *config_home_ / "mimeapps.list";
    std::string list;
    std::error_code ec;
    if (std::filesystem::exists(list_path, ec)) {
        auto text = files::read_all(list_path);
        if (!text) return std::unexpected(text.error());
        list = std::move(*text);
    }
    for (const auto& mime : mimes) list = with_default_handler(list, mime, desktop_id);
    return write_text(list_path, list);
}

bool XdgDeepLinks::is_link(const std::string& arg) const {
    const auto colon = arg.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = ascii_lower(arg.substr(0, colon));
    return std::ranges::find(schemes_, scheme) != schemes_.end();
}

std::expected<std::vector<std::string>, std::string> XdgDeepLinks::start_urls() {
    std::vector<std::string> urls;
    for (std::size_t i = 1; i < args_.size(); ++i)
        if (is_link(args_[i])) urls.push_back(args_[i]);
    return urls;
}

void XdgDeepLinks::on_new_url(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void XdgDeepLinks::second_launch(const std::vector<std::string>& args) {
    if (args.size() != 2 || !is_link(args[1])) return;
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener({args[1]});
}

std::expected<void, std::string> GioOpener::open_url(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return std::unexpected(take_error(error));
    return {};
}

std::expected<void, std::string> GioOpener::reveal(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    // The file manager's own interface selects the file; without one, its folder opens.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus) {
        const char* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply) {
            g_variant_unref(reply);
            shown = true;
        }
        g_object_unref(bus);
    }
    g_free(uri);
    if (shown) return {};
    GFile* folder = g_file_new_for_path(path.parent_path().c_str());
    char* folder_uri = g_file_get_uri(folder);
    g_object_unref(folder);
    const bool opened = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!opened) return std::unexpected(take_error(error));
    return {};
}

}  // namespace zm::shell::gtk

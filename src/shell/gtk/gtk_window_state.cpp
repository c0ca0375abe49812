#include "shell/gtk/gtk_window_state.hpp"

#include "base/files.hpp"

namespace zm::shell::gtk {
namespace {

std::vector<ScreenArea> monitor_areas() {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return areas;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        areas.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    }
    return areas;
}

}  // namespace

GtkWindowStateStore::GtkWindowStateStore(EventLoop& loop, GtkWindowBackend& backend,
                                         std::optional<std::filesystem::path> data_dir,
                                         std::set<std::string> deny_list, std::uint32_t flags)
    : loop_(loop), backend_(backend), deny_list_(std::move(deny_list)), flags_(flags) {
    if (data_dir) file_ = *data_dir / WINDOW_STATE_FILE;
}

WindowStates GtkWindowStateStore::stored() const {
    if (!file_) return {};
    const auto text = files::read_all(*file_);
    return text ? parse_window_states(*text) : WindowStates{};
}

std::expected<void, std::string> GtkWindowStateStore::save(std::uint32_t flags) {
    if (!file_) return std::unexpected("the data folder does not resolve");
    const WindowStates now = loop_.call([this] {
        WindowStates states;
        for (const auto& window : backend_.windows())
            if (window->alive() && !deny_list_.contains(window->label()))
                states[window->label()] = window->saved_state();
        return states;
    });
    std::error_code ec;
    std::filesystem::create_directories(file_->parent_path(), ec);
    return files::write_atomic(*file_, window_states_text(merge_window_states(stored(), now, flags)));
}

void GtkWindowStateStore::restore(GtkShellWindow& window) {
    if (deny_list_.contains(window.label())) return;
    const auto states = stored();
    const auto it = states.find(window.label());
    if (it == states.end()) return;
    SavedWindow state = it->second;
    const PhysicalSize size = state.size.value_or(PhysicalSize{1, 1});
    // A saved window is put back where it was only when that place is still on a monitor.
    if (state.position && !shows_on_some_monitor(*state.position, size, monitor_areas()))
        state.position.reset();
    state = within_window_system(state);
    window.restore_state(state, flags_);
}

}  // namespace zm::shell::gtk

#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "shell/facilities.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace zm::shell::gtk {

// ".window-state.json" in the data folder: size, position and maximized state per window
// label, saved on request and restored when a window of that label is built. Windows on the
// deny-list are never saved or restored.
class GtkWindowStateStore final : public WindowStateStore {
public:
    GtkWindowStateStore(EventLoop& loop, GtkWindowBackend& backend,
                        std::optional<std::filesystem::path> data_dir, std::set<std::string> deny_list,
                        std::uint32_t flags);

    std::expected<void, std::string> save(std::uint32_t flags) override;
    // Loop thread, as a window is built and before it is shown.
    void restore(GtkShellWindow& window);

private:
    WindowStates stored() const;

    EventLoop& loop_;
    GtkWindowBackend& backend_;
    std::optional<std::filesystem::path> file_;
    std::set<std::string> deny_list_;
    std::uint32_t flags_;
};

}  // namespace zm::shell::gtk

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zm::config {

// The shell's window drag command, the only shell command any page may call.
inline constexpr std::string_view START_DRAGGING = "plugin:window|start_dragging";

// Who may call a command: the one window whose pages may, and whether the service's own pages
// may besides the program's local pages.
struct CommandAccess {
    std::string_view command;
    std::string_view window;
    bool service_pages;
};

// Every command a page may call, grouped by family in the command layer's order. A name that
// is not here can never be called from a page.
inline constexpr std::array<CommandAccess, 46> COMMAND_ACCESS{{
    // shell and notifications
    {"notify", "main", true},
    {"clear_notes", "main", true},
    {"browser_sign_in", "main", true},
    {"update_now", "main", true},
    {"set_popup_prefs", "main", true},
    // presence
    {"presence_get_state", "main", true},
    {"presence_set_config", "main", true},
    {"presence_discover", "main", true},
    // support session
    {"support_monitors", "main", true},
    {"support_start", "main", true},
    {"support_set_monitor", "main", true},
    {"support_screen_frame", "main", true},
    {"support_input", "main", true},
    {"support_clipboard", "main", true},
    {"support_stop", "main", true},
    // PC Remote
    {"remote_get_state", "main", true},
    {"remote_set_enabled", "main", true},
    {"remote_set_screen", "main", true},
    {"remote_set_lan", "main", true},
    {"remote_set_settings", "main", true},
    {"remote_session_state", "main", true},
    {"remote_exec", "main", true},
    {"remote_stop_all", "main", true},
    // screen sharing
    {"remote_screen_monitors", "main", true},
    {"remote_screen_frame", "main", true},
    {"remote_screen_stream_start", "main", true},
    {"remote_screen_stream_config", "main", true},
    {"remote_screen_stream_stop", "main", true},
    {"remote_screen_input", "main", true},
    {"remote_screen_clipboard_read", "main", true},
    {"remote_screen_curtain", "main", true},
    {"remote_screen_file_start", "main", true},
    {"remote_screen_file_chunk", "main", true},
    {"remote_screen_file_finish", "main", true},
    {"remote_screen_file_cancel", "main", true},
    {"remote_screen_audio_start", "main", true},
    {"remote_screen_audio_stop", "main", true},
    {"remote_screen_audio_chunk", "main", true},
    // pop-up page
    {"popup_ready", "popup-note", false},
    {"popup_action", "popup-note", false},
    {"popup_dismiss", "popup-note", false},
    {"popup_resize", "popup-note", false},
    {"popup_hide", "popup-note", false},
    // support HUD
    {"support_hud_state", "support-hud", false},
    {"support_hud_action", "support-hud", false},
    {START_DRAGGING, "support-hud", false},
}};

// One permission of the program's own list: "allow-<name>" allows exactly its command,
// "deny-<name>" denies it; "_" in the name becomes "-".
struct CommandPermission {
    std::string identifier;
    std::vector<std::string> allows;
    std::vector<std::string> denies;
};

struct PermissionManifest {
    std::string name;
    std::vector<CommandPermission> permissions;
};

inline constexpr std::string_view APP_ACL = "__app-acl__";

// The program's own list: an allow and a deny record for each program command (the drag
// command belongs to the shell's own window list).
PermissionManifest build_app_permissions();
// The shell's own list for its window facility, of which only dragging is ever granted.
PermissionManifest build_window_permissions();

}  // namespace zm::config

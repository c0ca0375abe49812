#include "desktop/command_table.hpp"

#include <array>

namespace zm::desktop {
namespace {

using enum ArgKind;
constexpr bool OPT = true;

constexpr std::span<const ArgSpec> no_args{};

constexpr ArgSpec NOTIFY[] = {
    {"title", text},         {"body", text},
    {"url", text, OPT},      {"kind", text, OPT},
    {"tag", text, OPT},      {"buttons", record_list, OPT, "ButtonIn"},
    {"actions", record_list, OPT, "ButtonIn"},
    {"act", text, OPT},      {"quiet", flag, OPT},
    {"style", text, OPT},    {"corner", text, OPT},
    {"reduced", flag, OPT},  {"cbId", text, OPT},
};
constexpr ArgSpec CLEAR_NOTES[] = {{"tags", text_list}};
constexpr ArgSpec SET_POPUP_PREFS[] = {{"prefs", record, false, "PopupPrefsIn"}, {"reduced", flag, OPT}};
constexpr ArgSpec POPUP_ACTION[] = {{"id", text}, {"kind", text}, {"action", text, OPT}};
constexpr ArgSpec ID[] = {{"id", text}};
constexpr ArgSpec POPUP_RESIZE[] = {{"height", number}};
constexpr ArgSpec PRESENCE_SET_CONFIG[] = {
    {"config", record, OPT, "PresenceConfigIn"},
    {"enabled", flag, OPT},
    {"allowedApps", text_list, OPT},
    {"hiddenApps", text_list, OPT},
    {"customRules", record_list, OPT, "CustomAppRule"},
};
constexpr ArgSpec SUPPORT_START[] = {{"helperName", text}};
constexpr ArgSpec SUPPORT_SET_MONITOR[] = {{"index", u64}};
constexpr ArgSpec SUPPORT_SCREEN_FRAME[] = {
    {"monitorIndex", u64}, {"maxWidth", u32}, {"quality", text}, {"force", flag}, {"pixelFormat", text, OPT},
};
constexpr ArgSpec SUPPORT_INPUT[] = {{"packet", record, false, "InputPacket"}};
constexpr ArgSpec TEXT[] = {{"text", text}};
constexpr ArgSpec ACTION[] = {{"action", text}};
constexpr ArgSpec ENABLED[] = {{"enabled", flag}};
constexpr ArgSpec SCREEN_ENABLED[] = {{"screenEnabled", flag}};
constexpr ArgSpec LAN_ENABLED[] = {{"lanEnabled", flag}};
constexpr ArgSpec INPUT_DEVICE[] = {{"inputDevice", text}};
constexpr ArgSpec ACTIVE[] = {{"active", flag, OPT}};
constexpr ArgSpec CMD_JSON[] = {{"cmdJson", value}};
constexpr ArgSpec REMOTE_SCREEN_FRAME[] = {
    {"monitorIndex", u64},       {"maxWidth", u32},          {"quality", text}, {"force", flag},
    {"pixelFormat", text, OPT}, {"streamAction", text, OPT}, {"fps", u32, OPT},
};
constexpr ArgSpec STREAM_START[] = {
    {"monitorIndex", u64}, {"maxWidth", u32}, {"quality", text}, {"fps", u32, OPT}, {"pixelFormat", text, OPT},
};
constexpr ArgSpec STREAM_CONFIG[] = {
    {"monitorIndex", u64, OPT}, {"maxWidth", u32, OPT},    {"quality", text, OPT},
    {"fps", u32, OPT},          {"pixelFormat", text, OPT}, {"force", flag, OPT},
};
constexpr ArgSpec SCREEN_INPUT[] = {{"packet", record, false, "RemoteScreenInput"}};
constexpr ArgSpec FILE_START[] = {{"id", text}, {"name", text}, {"size", u64}};

using enum Runs;
using enum Takes;
using enum ReplyForm;
constexpr Takes STD = app_and_window;

constexpr std::array<CommandSpec, 45> TABLE{{
    {"notify", NOTIFY, sync, "main", STD, null},
    {"clear_notes", CLEAR_NOTES, sync, "", app_only, null},
    {"browser_sign_in", no_args, sync, "", app_only, null},
    {"update_now", no_args, async, "", app_only, json},
    {"set_popup_prefs", SET_POPUP_PREFS, sync, "main", STD, json},
    {"popup_ready", no_args, sync, "popup-note", STD, json},
    {"popup_action", POPUP_ACTION, sync, "popup-note", STD, null},
    {"popup_dismiss", ID, sync, "popup-note", STD, null},
    {"popup_resize", POPUP_RESIZE, sync, "popup-note", STD, null},
    {"popup_hide", no_args, sync, "popup-note", STD, null},
    {"presence_get_state", no_args, sync, "main", STD, json},
    {"presence_set_config", PRESENCE_SET_CONFIG, async, "main", STD, json},
    {"presence_discover", no_args, async, "main", STD, json},
    {"support_monitors", no_args, sync, "main", window_only, json},
    {"support_start", SUPPORT_START, async, "main", STD, json},
    {"support_set_monitor", SUPPORT_SET_MONITOR, sync, "main", STD, json},
    {"support_screen_frame", SUPPORT_SCREEN_FRAME, async, "main", STD, bytes},
    {"support_input", SUPPORT_INPUT, sync, "main", STD, null},
    {"support_clipboard", TEXT, sync, "main", STD, null},
    {"support_stop", no_args, async, "main", STD, null},
    {"support_hud_state", no_args, sync, "support-hud", STD, json},
    {"support_hud_action", ACTION, async, "support-hud", STD, json},
    {"remote_get_state", no_args, sync, "main", STD, json},
    {"remote_set_enabled", ENABLED, sync, "main", STD, json},
    {"remote_set_screen", SCREEN_ENABLED, sync, "main", STD, json},
    {"remote_set_lan", LAN_ENABLED, sync, "main", STD, json},
    {"remote_set_settings", INPUT_DEVICE, sync, "main", STD, json},
    {"remote_session_state", ACTIVE, sync, "main", STD, json},
    {"remote_exec", CMD_JSON, sync, "main", STD, json},
    {"remote_stop_all", no_args, sync, "main", STD, json},
    {"remote_screen_monitors", no_args, sync, "main", STD, json},
    {"remote_screen_frame", REMOTE_SCREEN_FRAME, async, "main", STD, bytes},
    {"remote_screen_stream_start", STREAM_START, sync, "main", STD, json},
    {"remote_screen_stream_config", STREAM_CONFIG, sync, "main", STD, null},
    {"remote_screen_stream_stop", no_args, sync, "main", STD, null},
    {"remote_screen_input", SCREEN_INPUT, sync, "main", STD, null},
    // Off the loop: on X11 the clipboard's owner may be one of our own windows, whose answer
    // the loop itself has to send.
    {"remote_screen_clipboard_read", no_args, async, "main", STD, json},
    {"remote_screen_curtain", ENABLED, async, "main", STD, json},
    {"remote_screen_file_start", FILE_START, sync, "main", STD, json},
    {"remote_screen_file_chunk", no_args, sync, "main", app_window_payload, json},
    {"remote_screen_file_finish", ID, sync, "main", STD, json},
    {"remote_screen_file_cancel", ID, sync, "main", STD, null},
    {"remote_screen_audio_start", no_args, async, "main", STD, json},
    {"remote_screen_audio_stop", no_args, sync, "main", STD, null},
    {"remote_screen_audio_chunk", no_args, sync, "main", STD, bytes},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return TABLE; }

const CommandSpec* find_command(std::string_view name) {
    for (const auto& row : TABLE)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace zm::desktop

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm::shell::gtk {

// The value of an Exec key for a program and its arguments: each argument quoted as the
// Desktop Entry rules ask when it holds a reserved character, "%" doubled, and the whole value
// escaped as a string value. `field_code` ("%u") is appended as it is.
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code = {});

// The keys of the "[Desktop Entry]" group, localized keys left out; nullopt when the text has
// no such group.
std::optional<std::map<std::string, std::string>> desktop_entry_keys(std::string_view text);

// Whether an autostart entry starts the program: not when the user switched it off with
// Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostart_entry_enabled(std::string_view text);

struct EntrySpec {
    std::string name{};
    std::string exec{};                     // an exec_value()
    std::vector<std::string> mime_types{};  // "x-scheme-handler/zolmar"
    bool no_display = false;
};
std::string desktop_entry_text(const EntrySpec& entry);

// mimeapps.list with `mime=desktop_id` as the default handler: the key is replaced where it
// stands, or added to the "[Default Applications]" group, which is added when missing. Every
// other line is kept as it was.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime,
                                 std::string_view desktop_id);

}  // namespace zm::shell::gtk

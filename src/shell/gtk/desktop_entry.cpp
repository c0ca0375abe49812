#include "shell/gtk/desktop_entry.hpp"

#include <sstream>

namespace zm::shell::gtk {
namespace {

constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view DEFAULT_GROUP = "[Default Applications]";

std::string quote_argument(std::string_view arg) {
    std::string doubled;
    for (char c : arg) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    if (!doubled.empty() && doubled.find_first_of(RESERVED) == std::string::npos) return doubled;
    std::string quoted = "\"";
    for (char c : doubled) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The string-value escapes, applied after the quoting: the reader undoes them first.
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_group(std::string_view line) {
    return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line, or empty for comments, blanks and groups.
std::string_view key_of(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#' || is_group(line)) return {};
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : trim(line.substr(0, eq));
}

}  // namespace

std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        line += quote_argument(arg);
    }
    line = escape_string_value(line);
    if (!field_code.empty()) line += ' ' + std::string(field_code);
    return line;
}

std::optional<std::map<std::string, std::string>> desktop_entry_keys(std::string_view text) {
    std::optional<std::map<std::string, std::string>> keys;
    bool inside = false;
    for (auto line : split_lines(text)) {
        line = trim(line);
        if (is_group(line)) {
            inside = line == "[Desktop Entry]";
            if (inside && !keys) keys.emplace();
            continue;
        }
        const auto key = key_of(line);
        if (!inside || key.empty() || key.find('[') != std::string_view::npos) continue;
        keys->insert_or_assign(std::string(key), std::string(trim(line.substr(line.find('=') + 1))));
    }
    return keys;
}

bool autostart_entry_enabled(std::string_view text) {
    const auto keys = desktop_entry_keys(text);
    if (!keys) return false;
    const auto is = [&](const char* key, const char* value) {
        const auto it = keys->find(key);
        return it != keys->end() && it->second == value;
    };
    return !is("Hidden", "true") && !is("X-GNOME-Autostart-enabled", "false");
}

std::string desktop_entry_text(const EntrySpec& entry) {
    std::ostringstream out;
    out << "[Desktop Entry]\nType=Application\nName=" << escape_string_value(entry.name)
        << "\nExec=" << entry.exec << "\nTerminal=false\n";
    if (entry.no_display) out << "NoDisplay=true\n";
    if (!entry.mime_types.empty()) {
        out << "MimeType=";
        for (const auto& mime : entry.mime_types) out << mime << ';';
        out << '\n';
    }
    return out.str();
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime,
                                 std::string_view desktop_id) {
    const std::string entry = std::string(mime) + "=" + std::string(desktop_id);
    auto lines = split_lines(mimeapps);
    std::vector<std::string> out;
    bool inside = false, placed = false;
    std::optional<std::size_t> group_end;  // where to add the key when the group lacks it
    for (auto line : lines) {
        if (is_group(trim(line))) {
            if (inside && !placed) group_end = out.size();
            inside = trim(line) == DEFAULT_GROUP;
        } else if (inside && key_of(line) == mime) {
            if (!placed) out.push_back(entry);
            placed = true;
            continue;
        }
        out.emplace_back(line);
    }
    if (inside && !placed) group_end = out.size();
    if (!placed) {
        if (group_end) {
            // Keep the key above any blank lines that close the group.
            std::size_t at = *group_end;
            while (at > 0 && trim(out[at - 1]).empty()) --at;
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), entry);
        } else {
            if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
            out.emplace_back(DEFAULT_GROUP);
            out.push_back(entry);
        }
    }
    std::string text;
    for (const auto& line : out) text += line + "\n";
    return text;
}

}  // namespace zm::shell::gtk

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zm::presence {

// The kinds an activity or a user's rule may carry, in their canonical spelling.
inline constexpr std::array<std::string_view, 8> PRESENCE_KINDS = {
    "game", "app", "creative", "code", "watch", "social", "music", "media",
};

// Limits, in characters, of the texts presence shows or compares.
inline constexpr std::size_t LABEL_MAX = 48;
inline constexpr std::size_t IDENTIFIER_MAX = 64;

// Text from windows, files and pages made fit to show: every run of controls, invisible or
// direction marks and white space becomes one blank, nothing leads or trails, and at most
// `limit` characters remain (a cut never splits a character or leaves a trailing blank).
// Ill-formed UTF-8 is decoded with replacement first.
std::string clean_text(std::string_view text, std::size_t limit);

// An identifier: cleaned to 64 characters, then with every blank removed.
std::string clean_label(std::string_view text);

// The comparable form of an executable's name or path: its last path component ("\" or "/"),
// cleaned to 64 characters and fully lower-cased, then cut to 64 again where the lower case is
// longer ("İ" becomes "i" and a combining dot), so that a name read back is the name stored.
// May be empty; ".exe" is neither added nor removed.
std::string normalize_exe(std::string_view text);

// The canonical kind for a kind written in any ASCII case with blanks around it; none for a
// word outside PRESENCE_KINDS.
std::optional<std::string_view> normalize_kind(std::string_view text);

// Full Unicode case mappings (one character may become several, "ß" upper-cases to "SS"; a
// final sigma lower-cases to "ς"), independent of the user's locale.
std::string to_lower_full(std::string_view valid_text);
std::string to_upper_full(std::string_view valid_text);

}  // namespace zm::presence

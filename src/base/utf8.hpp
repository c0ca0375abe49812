#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zm::utf8 {

inline constexpr char32_t REPLACEMENT = U'\uFFFD';

// Valid UTF-8: each ill-formed subsequence (maximal subpart, as browsers decode) becomes U+FFFD.
std::string make_valid(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid(std::string_view bytes);

// The byte count of the well-formed character that starts at `at` (< size), or 0 when none does.
std::size_t well_formed_length(std::string_view bytes, std::size_t at);

// Unicode scalar values of the text, decoded with replacement.
std::u32string decode(std::string_view bytes);
std::string encode(std::u32string_view scalars);
void append(std::string& out, char32_t scalar);

// Number of scalar values (after replacement of ill-formed parts).
std::size_t count_scalars(std::string_view text);

// The longest prefix of valid UTF-8 text holding at most max_scalars scalar values; never splits one.
std::string_view clip(std::string_view valid_text, std::size_t max_scalars);

// Removes leading and trailing characters of the Unicode White_Space property.
std::string_view trim(std::string_view valid_text);
bool is_white_space(char32_t c);

// Control characters (general category Cc: U+0000..U+001F, U+007F..U+009F).
bool is_control(char32_t c);

// Format characters (general category Cf, and the whole tag block U+E0000..U+E007F, whose unassigned
// code points show as nothing too): zero-width characters, joiners, direction marks, embeddings,
// overrides and isolates, the soft hyphen, the byte-order mark, tags. None shows as a glyph of its own,
// yet each can hide or reorder what a name seems to say ("\u202Egnp.exe" reads as "exe.png"), so no
// name someone else offers keeps one.
bool is_format(char32_t c);

// The bytes without every well-formed character for which `drop` is true, including one that
// the taking out of another made of ill-formed bytes; ill-formed bytes are kept as they are.
std::string erase_if(std::string_view bytes, bool (*drop)(char32_t));

// UTF-16 conversion; an unpaired surrogate on the way back becomes U+FFFD.
std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view units);

}  // namespace zm::utf8

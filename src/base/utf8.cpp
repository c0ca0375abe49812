#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

namespace zm::utf8 {

namespace {

struct Step {
    char32_t scalar;     // REPLACEMENT when !well_formed
    std::size_t length;  // bytes consumed, at least 1
    bool well_formed;
};

// Decodes the character at bytes[pos] (pos < size). An ill-formed sequence is consumed up to,
// not including, the first byte that cannot continue it (the "maximal subpart"), so every
// browser-compatible reader counts the same number of U+FFFD. The allowed second-byte ranges
// are what rule out overlongs, surrogates and values above U+10FFFF.
Step decode_at(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {REPLACEMENT, 1, false};
    }

    std::size_t length = 1;
    for (; length <= needed; ++length) {
        if (pos + length >= bytes.size()) return {REPLACEMENT, length, false};
        const auto byte = static_cast<std::uint8_t>(bytes[pos + length]);
        if (byte < low || byte > high) return {REPLACEMENT, length, false};
        scalar = (scalar << 6) | (byte & 0x3F);
        // Only the byte after the lead has a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return {scalar, length, true};
}

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

std::size_t well_formed_length(std::string_view bytes, std::size_t at) {
    const Step step = decode_at(bytes, at);
    return step.well_formed ? step.length : 0;
}

std::string make_valid(std::string_view bytes) {
    // ASCII, most of what passes through here, is copied as it is without decoding.
    const auto ascii =
        std::ranges::find_if(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::string out(bytes.begin(), ascii);
    if (ascii == bytes.end()) return out;
    out.reserve(bytes.size());
    for (std::size_t pos = out.size(); pos < bytes.size();) {
        const Step step = decode_at(bytes, pos);
        if (step.well_formed) {
            out.append(bytes.substr(pos, step.length));
        } else {
            append(out, REPLACEMENT);
        }
        pos += step.length;
    }
    return out;
}

bool is_valid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Step step = decode_at(bytes, pos);
        if (!step.well_formed) return false;
        pos += step.length;
    }
    return true;
}

std::u32string decode(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Step step = decode_at(bytes, pos);
        out.push_back(step.scalar);
        pos += step.length;
    }
    return out;
}

std::string encode(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) append(out, c);
    return out;
}

void append(std::string& out, char32_t scalar) {
    // A caller holding a non-scalar has a bug upstream; writing it would produce text that
    // every later reader refuses, so it degrades the same way ill-formed input does.
    if (is_surrogate(scalar) || scalar > 0x10FFFF) scalar = REPLACEMENT;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

std::string_view clip(std::string_view valid_text, std::size_t max_scalars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < max_scalars && pos < valid_text.size(); ++count) {
        pos += decode_at(valid_text, pos).length;
    }
    return valid_text.substr(0, pos);
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_format(char32_t c) {
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::string erase_if(std::string_view bytes, bool (*drop)(char32_t)) {
    std::string out(bytes);
    // Taking a character out can join the ill-formed bytes on either side of it into a new
    // character ("\xE2\x80", U+200B, "\xAE" leaves U+202E): what is left is looked at again.
    for (std::size_t before = std::string::npos; out.size() != before;) {
        before = out.size();
        std::string kept;
        kept.reserve(out.size());
        for (std::size_t pos = 0; pos < out.size();) {
            const Step step = decode_at(out, pos);
            if (!step.well_formed || !drop(step.scalar)) kept.append(out, pos, step.length);
            pos += step.length;
        }
        out = std::move(kept);
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return (c >= 0x0009 && c <= 0x000D) || (c >= 0x2000 && c <= 0x200A);
    }
}

std::string_view trim(std::string_view valid_text) {
    std::size_t begin = 0;
    while (begin < valid_text.size()) {
        const Step step = decode_at(valid_text, begin);
        if (!step.well_formed || !is_white_space(step.scalar)) break;
        begin += step.length;
    }
    std::size_t end = valid_text.size();
    while (end > begin) {
        // Back up over continuation bytes to the start of the last character, then decode it
        // forwards; if that does not land exactly on `end` the text was not valid after all,
        // and stopping is the safe answer.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(valid_text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Step step = decode_at(valid_text, start);
        if (!step.well_formed || start + step.length != end || !is_white_space(step.scalar)) break;
        end = start;
    }
    return valid_text.substr(begin, end - begin);
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Step step = decode_at(text, pos);
        pos += step.length;
        if (step.scalar < 0x10000) {
            out.push_back(static_cast<char16_t>(step.scalar));
        } else {
            const char32_t offset = step.scalar - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            // A lone surrogate of either kind falls through to append, which replaces it.
            append(out, unit);
        }
    }
    return out;
}

}  // namespace zm::utf8

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

using Bytes = std::vector<std::uint8_t>;

// Two lower-case hex digits per byte, in byte order; empty input gives empty text.
std::string hex_string(std::span<const std::uint8_t> bytes);
// Upper- or lower-case digits, even length; anything else is nullopt.
std::optional<Bytes> from_hex(std::string_view text);

// Standard alphabet with '=' padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet, padding required, no whitespace; anything else is nullopt.
std::optional<Bytes> base64_decode(std::string_view text);

// For XML and HTML text and attribute values: "&" first, then "<", ">", the double quote and the
// apostrophe, each by its entity.
std::string xml_escape(std::string_view text);

// Bytes from the operating system's random source.
Bytes random_bytes(std::size_t count);
// A number in [0, bound) from the same source, every value equally likely.
std::uint32_t random_below(std::uint32_t bound);

// Constant-time comparison of two texts (length is not secret).
bool equal_constant_time(std::string_view a, std::string_view b);

// Writes an unsigned integer's bytes, least significant first, at `out`.
template <class T>
void put_little_endian(std::uint8_t* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zm

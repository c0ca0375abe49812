#include "base/encoding.hpp"

#include <sodium.h>

#include "base/fatal.hpp"

namespace zm {

namespace {

// sodium_init is itself thread-safe, but only the first call does any work; the static keeps
// later callers off its lock.
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) fatal("libsodium could not be initialised");
}

}  // namespace

std::string hex_string(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

std::optional<Bytes> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    // sodium declares its buffers non-null, and an empty vector has no storage to point at.
    if (text.empty()) return Bytes{};
    Bytes out(text.size() / 2);
    std::size_t length = 0;
    const char* end = nullptr;
    // sodium stops quietly at the first non-hex character, so success alone does not mean the
    // whole text was read.
    if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // libsodium 1.0.18 classifies characters through a signed char, so a byte of 0x80 or more
    // can pass for a letter of the alphabet. Refuse them first, without branching on secret text.
    unsigned high_bits = 0;
    for (const char c : text) high_bits |= static_cast<unsigned char>(c) & 0x80U;
    if (high_bits != 0) return std::nullopt;
    if (text.empty()) return Bytes{};
    Bytes out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

Bytes random_bytes(std::size_t count) {
    ensure_sodium();
    if (count == 0) return {};
    Bytes out(count);
    randombytes_buf(out.data(), out.size());
    return out;
}

std::uint32_t random_below(std::uint32_t bound) {
    ensure_sodium();
    return randombytes_uniform(bound);
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    ensure_sodium();
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zm

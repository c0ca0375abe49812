#include "base/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/url.hpp"

namespace zm {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool is_forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x".
// Values beyond 32 bits saturate; they are refused by the caller's range checks either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const bool digit = radix == 16 ? is_hex_digit(c) : c >= '0' && c < static_cast<char>('0' + radix);
        if (!digit) return std::nullopt;
        value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(hex_value(c)), 1ULL << 40);
    }
    return value;
}

// Whether the host's last label is a number, which makes the whole host an IPv4 address.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("an IPv4 address has at most four parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::unexpected("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected("IPv4 address part out of range");
    const std::uint64_t last = numbers.back();
    if (last >= (1ULL << (8 * (5 - numbers.size())))) return std::unexpected("IPv4 address out of range");
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 255) + '.' +
           std::to_string((address >> 8) & 255) + '.' + std::to_string(address & 255);
}

std::expected<std::array<std::uint16_t, 8>, std::string> parse_ipv6(std::string_view input) {
    const auto invalid = std::unexpected(std::string("invalid IPv6 address"));
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto end = [&] { return p >= input.size(); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid;
        p += 2;
        compress = ++piece;
    }
    while (!end()) {
        if (piece == 8) return invalid;
        if (at(p) == ':') {
            if (compress) return invalid;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && !end() && is_hex_digit(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p, ++length;
        }
        if (at(p) == '.' && !end()) {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return invalid;
            p -= length;
            if (piece > 6) return invalid;
            int numbers_seen = 0;
            while (!end()) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return invalid;
                    ++p;
                }
                if (end() || at(p) < '0' || at(p) > '9') return invalid;
                std::optional<unsigned> part;
                while (!end() && at(p) >= '0' && at(p) <= '9') {
                    const unsigned digit = static_cast<unsigned>(at(p) - '0');
                    if (part == 0u) return invalid;
                    part = part ? *part * 10 + digit : digit;
                    if (*part > 255) return invalid;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                if (++numbers_seen % 2 == 0) ++piece;
            }
            if (numbers_seen != 4) return invalid;
            break;
        }
        if (!end() && at(p) == ':') {
            if (++p >= input.size()) return invalid;
        } else if (!end()) {
            return invalid;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps)
            std::swap(address[piece], address[*compress + swaps - 1]);
    } else if (piece != 8) {
        return invalid;
    }
    return address;
}

// Lower-case hexadecimal pieces; the first longest run of two or more zero pieces becomes "::".
std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run ? run : 1;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i >= *compress && i < *compress + best) {
            if (i == *compress) out += i == 0 ? "::" : ":";
            continue;
        }
        std::string piece;
        for (unsigned v = address[i]; piece.empty() || v; v >>= 4) piece.insert(piece.begin(), HEX[v & 15]);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool needs_uts46(std::string_view domain) {
    for (unsigned char c : domain)
        if (c >= 0x80) return true;
    for (std::string_view label : split_dots(domain))
        if (label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--") return true;
    return false;
}

// UTS #46 processing as the URL Standard asks for it: non-transitional, joiners and bidi
// checked, no STD3 rules; hyphen positions and DNS lengths are not the URL's concern.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
    if (!needs_uts46(domain)) return ascii_lower(domain);
    UErrorCode status = U_ZERO_ERROR;
    static UIDNA* const idna =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    if (!idna) return std::unexpected("IDNA is unavailable");
    std::string out(255, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        constexpr std::uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0 || length == 0)
            return std::unexpected("invalid international domain name");
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::unexpected("invalid international domain name");
}

}  // namespace

std::expected<std::string, std::string> parse_url_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::unexpected("unclosed IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return serialise_ipv6(*address);
    }
    if (opaque) {
        for (unsigned char c : input)
            if (is_forbidden_host_char(c)) return std::unexpected("forbidden character in host");
        return percent_encode(input, PercentEncodeSet::c0_control);
    }
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii;
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_char(c)) return std::unexpected("forbidden character in host");
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace zm

#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace zm {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> numeric_part(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    for (std::string_view id : split_dots(s)) {
        if (id.empty()) return false;
        if (!std::ranges::all_of(id, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            }))
            return false;
        if (numeric_no_leading_zero && is_digits(id) && id.size() > 1 && id.front() == '0') return false;
    }
    return true;
}

std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
    // A release outranks any of its pre-releases.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();
    const auto xs = split_dots(a);
    const auto ys = split_dots(b);
    for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
        const bool xn = is_digits(xs[i]);
        const bool yn = is_digits(ys[i]);
        if (xn && yn) {
            // Compare numerically without overflow: longer digit runs are larger.
            if (auto c = xs[i].size() <=> ys[i].size(); c != 0) return c;
            if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) {
            return c;
        }
    }
    return xs.size() <=> ys.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (!valid_identifiers(v.build, false)) return std::nullopt;
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    const auto major = numeric_part(core[0]);
    const auto minor = numeric_part(core[1]);
    const auto patch = numeric_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    return compare_pre(pre, other.pre);
}

}  // namespace zm

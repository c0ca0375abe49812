#include "remote/remote_args.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "remote/key_names.hpp"
#include "remote/record_text.hpp"

namespace zm::remote::args {

template <class T>
T rounded(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // The bounds as doubles: the top one of 64-bit types is 2^63 or 2^64, one past the largest value.
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    if (r <= low) return std::numeric_limits<T>::min();
    if (r >= high) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}
template std::int32_t rounded<std::int32_t>(double);
template std::int64_t rounded<std::int64_t>(double);
template std::uint64_t rounded<std::uint64_t>(double);

std::optional<std::string> text(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string trimmed_text(const Json& args, std::string_view key) {
    const auto raw = text(args, key);
    return raw ? std::string(utf8::trim(utf8::make_valid(*raw))) : std::string();
}

std::string name(const Json& args, std::string_view key, std::string_view fallback) {
    const Json& value = member(args, key);
    return value.is_string() ? folded_json_word(value) : std::string(fallback);
}

std::optional<double> number(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::int32_t delta(const Json& args, std::string_view key) {
    const auto value = number(args, key);
    return value ? rounded<std::int32_t>(*value) : 0;
}

std::optional<std::int64_t> signed_integer(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> unsigned_integer(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // A non-negative integer parsed as signed still counts.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<bool> flag(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

namespace {

std::vector<std::string> names_of(const Json& args, std::string_view key) {
    const Json& value = member(args, key);
    std::vector<std::string> names;
    if (!value.is_array()) return names;
    for (const Json& entry : value)
        if (entry.is_string()) names.push_back(entry.get<std::string>());
    return names;
}

}  // namespace

std::vector<std::string> key_list(const Json& args, std::string_view key) {
    return canonical_key_list(names_of(args, key));
}

std::vector<std::string> modifier_list(const Json& args, std::string_view key) {
    return remote::modifier_list(names_of(args, key));
}

}  // namespace zm::remote::args

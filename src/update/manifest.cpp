#include "update/manifest.hpp"

#include <ctime>

namespace zm::update {
namespace {

using Result = std::expected<ReleaseManifest, std::string>;

bool digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)"; the error says what is wrong.
std::expected<void, std::string> check_rfc3339(std::string_view text) {
    if (!digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' ||
        !digits(text, 8, 2))
        return std::unexpected("expected a date as YYYY-MM-DD");
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] || (month == 2 && day == 29 && !leap))
        return std::unexpected("the date is out of range");
    if (text.size() < 19 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2) ||
        text[13] != ':' || !digits(text, 14, 2) || text[16] != ':' || !digits(text, 17, 2))
        return std::unexpected("expected a time as THH:MM:SS");
    // 60 seconds allows a leap second.
    if (number(text, 11, 2) > 23 || number(text, 14, 2) > 59 || number(text, 17, 2) > 60)
        return std::unexpected("the time is out of range");
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return std::unexpected("expected digits after the decimal point");
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") return {};
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
        digits(zone, 4, 2) && number(zone, 1, 2) <= 23 && number(zone, 4, 2) <= 59)
        return {};
    return std::unexpected("expected a time zone as Z or +HH:MM");
}

std::expected<PlatformEntry, std::string> read_entry(const std::string& key, const Json& value) {
    if (!value.is_object()) return std::unexpected("the platform `" + key + "` is not an object");
    PlatformEntry entry;
    for (auto [field, target] : {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
        const auto it = value.find(field);
        if (it == value.end() || !it->is_string())
            return std::unexpected("the platform `" + key + "` has no `" + field + "` text");
        *target = it->get<std::string>();
    }
    return entry;
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& value, const char* key) {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        return std::unexpected(std::string("invalid type for `") + key + "`: expected a string");
    return it->get<std::string>();
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
    // No metadata sorts first; otherwise identifiers compare as pre-release identifiers do.
    if (a.empty() || b.empty()) return b.empty() <=> a.empty();
    const auto pa = SemVer::parse("0.0.0-" + std::string(a));
    const auto pb = SemVer::parse("0.0.0-" + std::string(b));
    if (pa && pb) return *pa <=> *pb;
    return a.compare(b) <=> 0;
}

}  // namespace

std::string_view without_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (const auto order = a <=> b; order != 0) return order;
    return compare_build(a.build, b.build);
}

Result read_release_manifest(const Json& value) {
    if (!value.is_object()) return std::unexpected("the release JSON is not an object");
    ReleaseManifest manifest;

    const auto version = value.find("version");
    if (version == value.end()) return std::unexpected("missing field `version`");
    if (!version->is_string()) return std::unexpected("invalid type for `version`: expected a string");
    manifest.version_text = version->get<std::string>();
    const auto parsed = SemVer::parse(without_v(manifest.version_text));
    if (!parsed)
        return std::unexpected("invalid value for `version`: \"" + manifest.version_text +
                               "\" is not a semantic version");
    manifest.version = *parsed;

    auto notes = optional_text(value, "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);
    auto pub_date = optional_text(value, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid)
            return std::unexpected("invalid value for `pub_date`: " + valid.error());
    }
    manifest.pub_date = std::move(*pub_date);

    const auto platforms = value.find("platforms");
    if (platforms != value.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return std::unexpected("invalid type for `platforms`: expected an object");
        manifest.platforms.emplace();
        for (const auto& [key, entry_value] : platforms->items()) {
            auto entry = read_entry(key, entry_value);
            if (!entry) return std::unexpected(entry.error());
            manifest.platforms->emplace(key, std::move(*entry));
        }
        return manifest;
    }
    auto url = optional_text(value, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return std::unexpected("the `url` field was not set on the updater response");
    auto signature = optional_text(value, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return std::unexpected("the `signature` field was not set on the updater response");
    manifest.everywhere = PlatformEntry{std::move(**url), std::move(**signature)};
    return manifest;
}

std::vector<std::string> candidate_keys(const TargetPlatform& target) {
    const std::string base = target.os + "-" + target.arch;
    if (target.installer_kind == "unknown") return {base};
    return {base + "-" + target.installer_kind, base};
}

std::expected<PlatformEntry, std::string> select_platform(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys) {
    if (!manifest.platforms) {
        if (manifest.everywhere && !keys.empty()) return *manifest.everywhere;
    } else {
        for (const auto& key : keys)
            if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end())
                return it->second;
    }
    std::string list;
    for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
    return std::unexpected("None of the fallback platforms `[" + list +
                           "]` were found in the response `platforms` object");
}

}  // namespace zm::update

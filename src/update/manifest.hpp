#pragma once

#include <compare>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/semver.hpp"

namespace zm::update {

// Where a package for one platform is downloaded from, and its signature (Base64 of the
// signature file's text).
struct PlatformEntry {
    std::string url;
    std::string signature;
};

// The release manifest the update feed answers with: only the fields the updater reads, so
// nothing else of the feed's answer is kept.
struct ReleaseManifest {
    SemVer version;
    std::string version_text;  // as the feed wrote it, leading "v" kept
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // With "platforms", only its entries count; without it, the top-level pair serves every key.
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<PlatformEntry> everywhere;
};

// Reads the feed's JSON value as a manifest; the error names what is missing or malformed.
std::expected<ReleaseManifest, std::string> read_release_manifest(const Json& value);

// What this program is, in the feed's words: the OS word ("linux", "windows"), the architecture
// ("x86_64") and the installer kind the packaging step recorded ("nsis", "msi", "unknown").
struct TargetPlatform {
    std::string os;
    std::string arch;
    std::string installer_kind;
};

// The platform keys tried in order: "<os>-<arch>-<kind>" (not for "unknown"), then "<os>-<arch>".
std::vector<std::string> candidate_keys(const TargetPlatform& target);

// The first candidate the manifest serves; the error quotes every candidate tried.
std::expected<PlatformEntry, std::string> select_platform(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys);

// Semantic-version order with the build metadata as a last tie-break.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

// Leading "v" characters dropped, as feeds and signers often write them.
std::string_view without_v(std::string_view text);

}  // namespace zm::update

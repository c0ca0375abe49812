#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "platform/program_starter.hpp"
#include "update/http_client.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"

namespace zm::update {

inline constexpr std::size_t MANIFEST_MAX_BYTES = 1 << 20;

// Everything the updater works from: the feed, the key, how it installs, what this program is
// and how its requests are bounded.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;  // Base64 of the minisign public-key file
    InstallMode install_mode = InstallMode::passive;
    SemVer current_version;
    TargetPlatform target;
    HttpPolicy http;
    HttpLimits feed_limits;
    HttpLimits package_limits;
    std::size_t package_max_bytes = 0;
    std::filesystem::path installer_parent;  // where the private installer folder is made
    std::vector<std::string> program_args;   // this program's arguments after its path
};

// A newer release offered by the feed.
struct UpdateDescription {
    std::string version;  // as announced
    PlatformEntry entry;
    ReleaseManifest manifest;
    InstallMode install_mode = InstallMode::passive;
};

class Updater {
public:
    // Fails when the settings name no feed ("Updater does not have any endpoints set.").
    static std::expected<Updater, std::string> build(UpdaterSettings settings);

    // The newer release the feed offers; nullopt when there is none.
    std::expected<std::optional<UpdateDescription>, std::string> check() const;
    // The package, downloaded whole and checked against its signature and announced version.
    std::expected<Bytes, std::string> download(const UpdateDescription& update) const;
    // Writes the installer privately, checks that it can be run and starts it. Answers once the
    // installer runs; the caller then stops its work and ends the process.
    std::expected<void, std::string> install(const UpdateDescription& update, const Bytes& package,
                                             platform::ProgramStarter& starter) const;

    const UpdaterSettings& settings() const { return settings_; }

private:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    UpdaterSettings settings_;
};

// The endpoint with its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also percent-encoded) filled in.
std::string fill_endpoint(std::string endpoint, const SemVer& version, const TargetPlatform& target);

// The signature check of a downloaded package: the minisign signature (Base64 of the signature
// file) made by the key (Base64 of the key file), and the version named in the trusted comment,
// if any, equal to the announced one.
std::expected<void, std::string> check_package_signature(const Bytes& package,
                                                         const std::string& signature_base64,
                                                         const std::string& public_key_base64,
                                                         const std::string& announced_version);

}  // namespace zm::update

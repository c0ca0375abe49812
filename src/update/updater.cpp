#include "update/updater.hpp"

#include <unistd.h>

#include "base/json.hpp"
#include "update/minisign.hpp"

namespace zm::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string encode_version(std::string_view version) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte > 0x7F || c == '+') {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::expected<std::string, std::string> decode_base64_text(const std::string& text, const char* what) {
    const auto bytes = base64_decode(text);
    if (!bytes) return std::unexpected(std::string(what));
    return std::string(bytes->begin(), bytes->end());
}

// The version a trusted comment names ("... version:1.2.3 ..."), if any.
std::optional<std::string> signed_version(std::string_view comment) {
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t\r\n\f\v");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto end = comment.find_first_of(" \t\r\n\f\v");
        const std::string_view part = comment.substr(0, end);
        if (part.starts_with("version:")) return std::string(part.substr(8));
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end);
    }
    return std::nullopt;
}

bool same_version(const std::string& signed_text, const std::string& announced) {
    const auto a = SemVer::parse(without_v(signed_text));
    const auto b = SemVer::parse(without_v(announced));
    if (a && b) return compare_versions(*a, *b) == 0;
    return signed_text == announced;
}

}  // namespace

std::string fill_endpoint(std::string endpoint, const SemVer& version, const TargetPlatform& target) {
    const std::string current = encode_version(version.to_string());
    const std::pair<std::string_view, std::string_view> values[] = {{"current_version", current},
                                                                    {"target", target.os},
                                                                    {"arch", target.arch},
                                                                    {"bundle_type", target.installer_kind}};
    for (const auto& [name, value] : values)
        replace_all(endpoint, "%7B%7B" + std::string(name) + "%7D%7D", value);
    for (const auto& [name, value] : values) replace_all(endpoint, "{{" + std::string(name) + "}}", value);
    return endpoint;
}

std::expected<void, std::string> check_package_signature(const Bytes& package,
                                                         const std::string& signature_base64,
                                                         const std::string& public_key_base64,
                                                         const std::string& announced_version) {
    auto key_text = decode_base64_text(public_key_base64, "the updater's public key is not valid Base64");
    if (!key_text) return std::unexpected(key_text.error());
    auto key = read_public_key(*key_text);
    if (!key) return std::unexpected(key.error());
    const auto signature_bytes = base64_decode(signature_base64);
    if (!signature_bytes)
        return std::unexpected("The signature \"" + signature_base64 +
                               "\" could not be decoded as Base64; it must be the contents of the package's "
                               "signature file.");
    auto signature = read_signature(std::string(signature_bytes->begin(), signature_bytes->end()));
    if (!signature) return std::unexpected(signature.error());
    auto comment = verify(package, *key, *signature);
    if (!comment) return std::unexpected(comment.error());
    // Only now is the trusted comment known to come from the key's holder.
    if (const auto named = signed_version(*comment); named && !same_version(*named, announced_version))
        return std::unexpected("The update was signed for version " + *named +
                               " but the update endpoint announced version " + announced_version +
                               ". The endpoint response may have been tampered with to force installing a "
                               "different release.");
    return {};
}

std::expected<Updater, std::string> Updater::build(UpdaterSettings settings) {
    if (settings.endpoints.empty()) return std::unexpected("Updater does not have any endpoints set.");
    return Updater(std::move(settings));
}

std::expected<std::optional<UpdateDescription>, std::string> Updater::check() const {
    std::optional<ReleaseManifest> manifest;
    std::optional<std::string> failure;
    for (const auto& endpoint : settings_.endpoints) {
        const std::string url = fill_endpoint(endpoint, settings_.current_version, settings_.target);
        auto response =
            http_get(url, "application/json", MANIFEST_MAX_BYTES, settings_.http, settings_.feed_limits);
        if (!response) {
            failure = response.error();
            continue;
        }
        if (response->status == 204) return std::nullopt;
        if (response->status < 200 || response->status > 299) continue;
        auto value = parse_json(
            std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()));
        if (!value) {
            failure = value.error();
            continue;
        }
        auto read = read_release_manifest(*value);
        if (!read) {
            failure = read.error();
            continue;
        }
        manifest = std::move(*read);
        break;
    }
    if (!manifest) {
        if (failure) return std::unexpected(*failure);
        return std::unexpected("Could not fetch a valid release JSON from the remote");
    }
    // A manifest without an entry for this program is a fault of the feed even when it offers
    // nothing newer.
    auto entry = select_platform(*manifest, candidate_keys(settings_.target));
    if (!entry) return std::unexpected(entry.error());
    if (compare_versions(manifest->version, settings_.current_version) <= 0) return std::nullopt;
    return UpdateDescription{.version = manifest->version_text,
                             .entry = std::move(*entry),
                             .manifest = std::move(*manifest),
                             .install_mode = settings_.install_mode};
}

std::expected<Bytes, std::string> Updater::download(const UpdateDescription& update) const {
    auto response = http_get(update.entry.url, "application/octet-stream", settings_.package_max_bytes,
                             settings_.http, settings_.package_limits);
    if (!response) return std::unexpected(response.error());
    if (response->status < 200 || response->status > 299)
        return std::unexpected("`Download request failed with status: " + std::to_string(response->status) +
                               " " + std::string(reason_phrase(response->status)) + "`");
    if (auto checked = check_package_signature(response->body, update.entry.signature, settings_.public_key,
                                               update.version);
        !checked)
        return std::unexpected(checked.error());
    return std::move(response->body);
}

std::expected<void, std::string> Updater::install(const UpdateDescription& update, const Bytes& package,
                                                  platform::ProgramStarter& starter) const {
    auto installer = linux_installer(package, settings_.package_max_bytes);
    if (!installer) return std::unexpected(installer.error());
    std::error_code ignored;
    std::filesystem::create_directories(settings_.installer_parent, ignored);
    auto path = write_private_installer(settings_.installer_parent, "zolmar-installer", installer->bytes);
    if (!path) return std::unexpected(path.error());
    const auto not_started = [&](const std::string& error) {
        std::filesystem::remove_all(path->parent_path(), ignored);
        return std::unexpected("the installer could not be started: " + error);
    };
    if (auto startable = starter.check(*path); !startable) return not_started(startable.error());
    const auto argv = linux_installer_argv(*path, update.install_mode, settings_.program_args);
    if (auto started = starter.start(*path, argv); !started) return not_started(started.error());
    return {};
}

}  // namespace zm::update

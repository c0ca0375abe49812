#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "base/encoding.hpp"

namespace zm::update {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string key_id_text(std::span<const std::uint8_t, 8> id) {
    // minisign shows ids as the little-endian number they are, in upper-case hex.
    std::string reversed(id.rbegin(), id.rend());
    std::string hex = hex_string(as_bytes(reversed));
    std::ranges::transform(hex, hex.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
    return hex;
}

void ensure_sodium() {
    // Safe to call from any thread and any number of times.
    if (sodium_init() < 0) std::abort();
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(UNTRUSTED_PREFIX)) lines.erase(lines.begin());
    if (lines.empty()) return std::unexpected("the public key is empty");
    const auto bytes = base64_decode(lines.front());
    if (!bytes || bytes->size() != 42) return std::unexpected("the public key is not a minisign public key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected("the public key uses an unsupported signature algorithm");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return std::unexpected("the signature is not a minisign signature file");
    const auto signature = base64_decode(lines[1]);
    if (!signature || signature->size() != 74) return std::unexpected("the signature line is malformed");
    Signature out;
    const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
    if (algorithm == "ED") {
        out.prehashed = true;
    } else if (algorithm == "Ed") {
        out.prehashed = false;
    } else {
        return std::unexpected("the signature uses an unsupported signature algorithm");
    }
    std::copy_n(signature->begin() + 2, 8, out.key_id.begin());
    std::copy_n(signature->begin() + 10, 64, out.signature.begin());
    out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return std::unexpected("the global signature line is malformed");
    std::ranges::copy(*global, out.global_signature.begin());
    return out;
}

std::expected<std::string, std::string> verify(std::span<const std::uint8_t> content, const PublicKey& key,
                                               const Signature& signature) {
    ensure_sodium();
    if (signature.key_id != key.key_id)
        return std::unexpected("the signature was made with key " + key_id_text(signature.key_id) +
                               ", not with the trusted key " + key_id_text(key.key_id));
    int verified = -1;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), content.data(), content.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), content.data(), content.size(),
                                               key.key.data());
    }
    if (verified != 0) return std::unexpected("the package does not match its signature");
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                    key.key.data()) != 0)
        return std::unexpected("the trusted comment does not match its signature");
    return signature.trusted_comment;
}

}  // namespace zm::update

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zm::update {

// A minisign public key: its 8-byte id and the Ed25519 key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: "ED" signs the BLAKE2b-512 of the content (prehashed), "Ed" the
// content itself (legacy); the global signature covers the signature and the trusted comment.
struct Signature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (an untrusted comment line, then the key line), or the key line alone.
std::expected<PublicKey, std::string> read_public_key(std::string_view text);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
std::expected<Signature, std::string> read_signature(std::string_view text);

// Checks the content and then the trusted comment against the key; answers the trusted comment,
// which is only trustworthy once this has succeeded.
std::expected<std::string, std::string> verify(std::span<const std::uint8_t> content, const PublicKey& key,
                                               const Signature& signature);

}  // namespace zm::update

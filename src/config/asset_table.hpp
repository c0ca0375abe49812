#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/encoding.hpp"

namespace zm::config {

// One page as the build stored it: its key ("/index.html") and one Brotli stream.
struct StoredAsset {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

// The pages compressed into the program at build time (generated from pages/dist/).
std::span<const StoredAsset> stored_assets();

// Decodes one complete Brotli stream; nullopt when the stream is corrupt or truncated.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream);

struct LocalPage {
    std::string key;  // the table key that answered, for the content type
    Bytes bytes;      // decoded page
};

// The pages that ship inside the program. Fixed at build time; lookups decode afresh and keep
// nothing, so the table is shared by every thread without locks.
class AssetTable {
public:
    explicit AssetTable(std::span<const StoredAsset> entries) : entries_(entries) {}
    static AssetTable built_in() { return AssetTable(stored_assets()); }

    // The decoded page of an exact key, or nullopt when the key is absent or fails to decode.
    std::optional<Bytes> get(std::string_view key) const;
    // Content-security-policy hashes the shell would add for a page: there are none.
    std::span<const std::string> csp_hashes(std::string_view key) const;
    std::span<const StoredAsset> entries() const { return entries_; }

    // Resolves a local page request path: one trailing "/" dropped, percent-decoded, an empty
    // path means "index.html"; then the path, path + ".html", path + "/index.html" and
    // "index.html" are tried in turn. nullopt when all four fail.
    std::optional<LocalPage> resolve(std::string_view request_path) const;

private:
    std::span<const StoredAsset> entries_;
};

}  // namespace zm::config

#include "config/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/url.hpp"

namespace zm::config {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // Four times the stream holds any text page we ship in one go; double when the decoder wants more.
    Bytes out(std::max<std::size_t>(stream.size() * 4, 1024));
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // Anything after the end of the stream means the stored bytes are not what the build wrote.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
    }
}

std::optional<Bytes> AssetTable::get(std::string_view key) const {
    for (const StoredAsset& entry : entries_) {
        if (entry.key == key) return brotli_decode(entry.brotli);
    }
    return std::nullopt;
}

std::span<const std::string> AssetTable::csp_hashes(std::string_view) const {
    return {};
}

std::optional<LocalPage> AssetTable::resolve(std::string_view request_path) const {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    // A stray "%" stays as it is, the way browsers treat it in a URL path, so the page and the
    // table agree on which key a path names; refusing the request would cost even the start page.
    std::string path = percent_decode(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                "/index.html"};
    for (const std::string& key : candidates) {
        // A stored page that fails to decode is as good as absent: the next candidate may still answer.
        if (std::optional<Bytes> bytes = get(key)) return LocalPage{key, std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace zm::config

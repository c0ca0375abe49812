#include "update/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zm::update {
namespace {

constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t CENTRAL_RECORD_SIZE = 46;
constexpr std::size_t LOCAL_RECORD_SIZE = 30;

using Data = std::span<const std::uint8_t>;

std::uint32_t u16(Data data, std::size_t at) {
    return data[at] | (data[at + 1] << 8);
}
std::uint32_t u32(Data data, std::size_t at) {
    return u16(data, at) | (u16(data, at + 2) << 16);
}

std::expected<Bytes, std::string> inflate_raw(Data compressed, std::size_t size) {
    Bytes out(size);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::unexpected("the archive could not be inflated");
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    const bool complete = rc == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!complete) return std::unexpected("an archive entry is damaged");
    return out;
}

}  // namespace

bool looks_like_zip(Data data) {
    if (data.size() < 4 || data[0] != 'P' || data[1] != 'K') return false;
    return (data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) || (data[2] == 7 && data[3] == 8);
}

std::expected<std::optional<ZipEntry>, std::string> extract_first_zip_entry(
    Data archive, const std::function<bool(std::string_view)>& wanted, std::size_t max_size) {
    // The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
    if (archive.size() < END_RECORD_SIZE) return std::unexpected("the archive is truncated");
    std::optional<std::size_t> end;
    const std::size_t lowest =
        archive.size() > END_RECORD_SIZE + 0xFFFF ? archive.size() - END_RECORD_SIZE - 0xFFFF : 0;
    for (std::size_t at = archive.size() - END_RECORD_SIZE + 1; at-- > lowest;) {
        if (u32(archive, at) == END_OF_DIRECTORY) {
            end = at;
            break;
        }
    }
    if (!end) return std::unexpected("the archive has no directory");
    const std::size_t entries = u16(archive, *end + 10);
    const std::size_t directory_size = u32(archive, *end + 12);
    std::size_t at = u32(archive, *end + 16);
    if (at > *end || directory_size > *end - at)
        return std::unexpected("the archive's directory is out of bounds");

    for (std::size_t i = 0; i < entries; ++i) {
        if (at + CENTRAL_RECORD_SIZE > *end || u32(archive, at) != CENTRAL_HEADER)
            return std::unexpected("the archive's directory is damaged");
        const std::uint32_t method = u16(archive, at + 10);
        const std::uint32_t crc = u32(archive, at + 16);
        const std::size_t packed = u32(archive, at + 20);
        const std::size_t size = u32(archive, at + 24);
        const std::size_t name_length = u16(archive, at + 28);
        const std::size_t skip = u16(archive, at + 30) + u16(archive, at + 32);
        const std::size_t local = u32(archive, at + 42);
        if (at + CENTRAL_RECORD_SIZE + name_length > *end)
            return std::unexpected("the archive's directory is damaged");
        const std::string name(reinterpret_cast<const char*>(&archive[at + CENTRAL_RECORD_SIZE]),
                               name_length);
        at += CENTRAL_RECORD_SIZE + name_length + skip;
        if (!wanted(name)) continue;

        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF)
            return std::unexpected("the archive uses ZIP64, which is not supported");
        if (size > max_size) return std::unexpected("the archive entry \"" + name + "\" is too large");
        if (local + LOCAL_RECORD_SIZE > archive.size() || u32(archive, local) != LOCAL_HEADER)
            return std::unexpected("the archive entry \"" + name + "\" is damaged");
        const std::size_t data_at =
            local + LOCAL_RECORD_SIZE + u16(archive, local + 26) + u16(archive, local + 28);
        if (data_at > archive.size() || packed > archive.size() - data_at)
            return std::unexpected("the archive entry \"" + name + "\" is truncated");
        const Data data = archive.subspan(data_at, packed);

        Bytes content;
        if (method == 0) {
            if (packed != size) return std::unexpected("the archive entry \"" + name + "\" is damaged");
            content.assign(data.begin(), data.end());
        } else if (method == 8) {
            auto inflated = inflate_raw(data, size);
            if (!inflated) return std::unexpected(inflated.error());
            content = std::move(*inflated);
        } else {
            return std::unexpected("the archive entry \"" + name +
                                   "\" uses an unsupported compression method");
        }
        if (crc32(0L, content.data(), static_cast<uInt>(content.size())) != crc)
            return std::unexpected("the archive entry \"" + name + "\" fails its checksum");
        return ZipEntry{name, std::move(content)};
    }
    return std::nullopt;
}

}  // namespace zm::update

#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/encoding.hpp"

namespace zm::update {

// True for data that starts with one of the ZIP signatures ("PK" and 03 04, 05 06 or 07 08).
bool looks_like_zip(std::span<const std::uint8_t> data);

struct ZipEntry {
    std::string name;
    Bytes content;
};

// The first entry, in the archive's directory order, whose name the predicate accepts,
// extracted (stored or deflated, CRC checked, at most `max_size` bytes); nullopt when none
// matches. The error says what is wrong with the archive.
std::expected<std::optional<ZipEntry>, std::string> extract_first_zip_entry(
    std::span<const std::uint8_t> archive, const std::function<bool(std::string_view name)>& wanted,
    std::size_t max_size);

}  // namespace zm::update

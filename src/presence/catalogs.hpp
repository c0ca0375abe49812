#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zm::presence {

// A well-known program: its comparable exe name and the name people know it by.
struct CatalogRow {
    std::string_view exe;
    std::string_view name;
};

std::span<const CatalogRow> game_catalog();
std::span<const CatalogRow> app_catalog();
std::span<const CatalogRow> media_player_catalog();
std::span<const CatalogRow> browser_catalog();

// The first row for the exe; catalogs are small enough that a linear search beats hashing.
std::optional<std::string_view> catalog_name(std::span<const CatalogRow> catalog, std::string_view exe);

// Programs that are part of the desktop itself, and this program: never listed, shared or
// remembered.
bool is_ignored_exe(std::string_view exe);

// Substrings of media application identifiers that belong to browsers.
std::span<const std::string_view> browser_app_id_needles();

// Code editors whose window titles carry the project's name.
bool is_editor_exe(std::string_view exe);

}  // namespace zm::presence

#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "presence/bounded_cache.hpp"
#include "presence/settings.hpp"

namespace zm::presence {

// What a running program is, as far as presence can tell. An empty name means it cannot be
// shown at all.
struct AppClassification {
    std::string kind;
    std::string name;
    bool in_catalog = false;  // a user's rule or a catalog knows it; browsers and guesses do not count

    bool operator==(const AppClassification&) const = default;
};

// What the desktop scan knows of one program.
struct ProgramFacts {
    std::string_view exe;           // as the system names it; normalised here
    std::string_view title;         // its main window's title
    std::string_view product_name;  // from its file's own description; may be empty
};

// The user's rule for the exe, then the catalogs, then a name made from the product name or the
// exe itself. Pure: no file is read here.
AppClassification classify_app(const ProgramFacts& program, std::span<const CustomAppRule> rules);

// The browser's display name for a comparable exe name.
std::optional<std::string_view> lookup_browser(std::string_view exe);

// For an already lower-cased media application identifier.
bool is_browser_app_id(std::string_view app_id);

// True when the name is in a user's list, written with or without ".exe" on either side.
bool exe_in_list(std::span<const std::string> list, std::string_view name);

// The project part of a code editor's window title ("main.rs - my-project - Visual Studio Code"
// gives "my-project"); empty for other programs, titles without one, or a path in its place.
std::string editor_project_from_title(std::string_view exe, std::string_view title);

// Reads a program file's raw product name; empty when it has none.
using ProductNameReader = std::function<std::string(const std::string& image_path)>;

// The product name of the program at image_path, cleaned to 48 characters, read at most once
// per path while the cache keeps it (files without one included).
std::string read_product_name(const std::string& image_path, BoundedCache<std::string>& cache,
                              const ProductNameReader& reader);

}  // namespace zm::presence

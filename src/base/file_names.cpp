#include "base/file_names.hpp"

#include <algorithm>
#include <system_error>

namespace zm::files {

std::string clean_file_name(std::string_view offered) {
    if (const auto slash = offered.find_last_of("/\\"); slash != std::string_view::npos)
        offered.remove_prefix(slash + 1);
    std::string name;
    for (const char c : offered)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
    return name.empty() ? std::string("download") : name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::filesystem::path free_file_path(const std::filesystem::path& folder, std::string_view name,
                                     const std::function<bool(const std::filesystem::path&)>& taken) {
    for (unsigned n = 0;; ++n) {
        const auto candidate = folder / (n == 0 ? std::string(name) : numbered_file_name(name, n));
        std::error_code ec;
        const bool exists =
            std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
        if (!exists && !(taken && taken(candidate))) return candidate;
    }
}

}  // namespace zm::files

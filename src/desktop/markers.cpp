#include "desktop/markers.hpp"

#include <chrono>

#include "base/encoding.hpp"
#include "base/files.hpp"

namespace zm::desktop {

namespace fs = std::filesystem;

bool file_present(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status);
}

bool write_in_folder(const fs::path& dir, std::string_view name, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    fs::create_directories(dir, error);
    return files::write_atomic(dir / name, bytes).has_value();
}

bool write_marker(const fs::path& dir, std::string_view name) {
    return write_in_folder(dir, name, as_bytes("1"));
}

bool take_updated_hidden_marker(App& app, std::uint64_t max_age_seconds) {
    const auto& dir = app.paths().data_dir;
    if (!dir) return false;
    const fs::path path = *dir / UPDATED_HIDDEN_MARKER;
    bool young = false;
    std::error_code error;
    const auto modified = fs::last_write_time(path, error);
    if (!error) {
        const auto written = std::chrono::file_clock::to_sys(modified);
        const auto now = app.clock().wall_now();
        if (written <= now) {
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - written).count();
            young = static_cast<std::uint64_t>(age) < max_age_seconds;
        }
    }
    fs::remove(path, error);
    return young;
}

}  // namespace zm::desktop

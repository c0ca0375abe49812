#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zm::files {

// An open file descriptor, closed when the owner lets go of it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor held (if any) and holds `fd` instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A file error as the program reports it: the system's message, " (os error ", the code, ")".
std::string os_error_text(int error);

// Settings files are small; anything larger is not one of ours.
inline constexpr std::size_t MAX_READ_SIZE = 1 << 20;

// A new, empty file beside `path` under a name no one else holds ("<name>.tmp-XXXXXX"), created
// exclusively and readable by its owner only, so nothing planted at a guessable name is ever
// followed and two writers never share one. The error is the errno.
struct TempFile {
    int fd = -1;
    std::filesystem::path path;
};
std::expected<TempFile, int> create_temp_beside(const std::filesystem::path& path);

// Replaces the file whole or leaves the old one untouched: writes a temporary file beside it
// (create_temp_beside), flushes and fsyncs it, renames it over the target and fsyncs the folder,
// so a power loss right after the call keeps either the old or the new content. The error is
// "<step>: <system text>".
std::expected<void, std::string> write_atomic(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view text);

// Whole file as bytes in a string. Only a regular file of at most `limit` bytes is read, and
// opening never waits (a FIFO or a device in a file's place is an error, never a hang). The error
// is the system text, "not a regular file" or "larger than <limit> bytes".
std::expected<std::string, std::string> read_all(const std::filesystem::path& path,
                                                 std::size_t limit = MAX_READ_SIZE);

}  // namespace zm::files

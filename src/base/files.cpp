#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zm::files {

namespace {

std::string system_text(int error) {
    return std::system_category().message(error);
}

std::unexpected<std::string> step_failed(std::string_view step, int error) {
    return std::unexpected(std::string(step) + ": " + system_text(error));
}

// Retries short writes and signals; regular files rarely do either, but a partial write left
// unnoticed would be renamed over good data.
bool write_fully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::expected<void, std::string> write_atomic(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp";

    // Settings may hold sign-in tokens, so the file is readable by its owner only.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return step_failed("open", errno);

    auto abandon = [&](std::string_view step, int error, bool still_open) {
        if (still_open) ::close(fd);
        ::unlink(temp.c_str());
        return step_failed(step, error);
    };
    if (!write_fully(fd, bytes)) return abandon("write", errno, true);
    if (::fsync(fd) != 0) return abandon("fsync", errno, true);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return abandon("close", errno, false);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("rename", errno, false);

    // The rename is only durable once the folder entry itself reaches the disk.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return step_failed("open folder", errno);
    const bool synced = ::fsync(folder_fd) == 0;
    const int sync_error = errno;
    ::close(folder_fd);
    if (!synced) return step_failed("fsync folder", sync_error);
    return {};
}

std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view text) {
    return write_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<std::string, std::string> read_all(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_text(errno));

    std::string out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(system_text(error));
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

}  // namespace zm::files

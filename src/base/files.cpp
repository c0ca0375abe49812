#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zm::files {

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp-XXXXXX";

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

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string os_error_text(int error) {
    return system_text(error) + " (os error " + std::to_string(error) + ")";
}

std::expected<TempFile, int> create_temp_beside(const std::filesystem::path& path) {
    std::string name = path.string();
    name += TEMP_SUFFIX;
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600: an existing name, a symlink included,
    // is never opened, only stepped past.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return TempFile{fd, std::filesystem::path(std::move(name))};
}

std::expected<void, std::string> write_atomic(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes) {
    const auto temp = create_temp_beside(path);
    if (!temp) return step_failed("open", temp.error());
    const int fd = temp->fd;

    auto abandon = [&](std::string_view step, int error, bool still_open) {
        if (still_open) ::close(fd);
        ::unlink(temp->path.c_str());
        return step_failed(step, error);
    };
    if (!write_fully(fd, bytes)) return abandon("write", errno, true);
    if (::fsync(fd) != 0) return abandon("fsync", errno, true);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return abandon("close", errno, false);
    if (::rename(temp->path.c_str(), path.c_str()) != 0) return abandon("rename", errno, false);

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

std::expected<std::string, std::string> read_all(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so a FIFO planted in a file's place fails the type check below instead of
    // waiting for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(system_text(errno));
    auto fail = [fd](std::string text) {
        ::close(fd);
        return std::unexpected(std::move(text));
    };

    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(system_text(errno));
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return fail(too_large);

    std::string out;
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(got) > limit) return fail(too_large);
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

}  // namespace zm::files

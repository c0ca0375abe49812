#include "shell/gtk/web_extension/shared_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zm::shell::gtk {
namespace {

constexpr int SIZE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::expected<SharedMemory, std::string> SharedMemory::create(const char* name, std::size_t size) {
    size = std::max<std::size_t>(size, 1);
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::unexpected(failure("memfd_create"));
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fcntl(fd, F_ADD_SEALS, SIZE_SEALS) != 0) {
        auto error = failure("sealing shared memory");
        close(fd);
        return std::unexpected(std::move(error));
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A read-only descriptor alone does not keep the other process out: it can open
    // /proc/self/fd/<n> again for writing. Once our own writable mapping exists, no new write
    // or writable mapping is allowed to anyone; ours stays as it is.
    std::string error;
    if (data == MAP_FAILED)
        error = failure("mapping shared memory");
    else if (fcntl(fd, F_ADD_SEALS, F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0)
        error = failure("sealing shared memory");
    // A fresh open of the same file, read-only, is what the other process gets.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int reader = error.empty() ? open(self.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (error.empty() && reader < 0) error = failure("sharing shared memory");
    close(fd);
    if (reader < 0) {
        if (data != MAP_FAILED) munmap(data, size);
        return std::unexpected(std::move(error));
    }
    return SharedMemory(static_cast<std::uint8_t*>(data), size, reader);
}

std::expected<SharedMemory, std::string> SharedMemory::map_for_reading(int fd, std::size_t min_size) {
    struct stat info {};
    std::string error;
    void* data = MAP_FAILED;
    const int seals = fcntl(fd, F_GET_SEALS);
    if (fstat(fd, &info) != 0) {
        error = failure("reading shared memory");
    } else if (seals < 0 || (seals & SIZE_SEALS) != SIZE_SEALS) {
        error = "shared memory whose size is not sealed";
    } else if (info.st_size <= 0 || static_cast<std::size_t>(info.st_size) < min_size) {
        error = "shared memory smaller than its reply";
    } else {
        data = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) error = failure("mapping shared memory");
    }
    close(fd);
    if (data == MAP_FAILED) return std::unexpected(std::move(error));
    return SharedMemory(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(info.st_size), -1);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      reader_fd_(std::exchange(other.reader_fd_, -1)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        reader_fd_ = std::exchange(other.reader_fd_, -1);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    release();
}

void SharedMemory::release() {
    if (data_) munmap(data_, size_);
    if (reader_fd_ >= 0) close(reader_fd_);
    data_ = nullptr;
    reader_fd_ = -1;
}

}  // namespace zm::shell::gtk

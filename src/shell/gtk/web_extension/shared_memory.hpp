#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zm::shell::gtk {

// Pages of memory that the program fills and a web process reads, through a file descriptor.
// Its size is sealed, so neither side can shrink it under the other's mapping, and so is its
// content: only the mapping made here at its creation writes it.
class SharedMemory {
public:
    // A new region of `size` bytes (at least one), mapped here for writing.
    static std::expected<SharedMemory, std::string> create(const char* name, std::size_t size);
    // Maps the region behind `fd` for reading and closes `fd`; a region whose size is not sealed,
    // or that is smaller than `min_size`, is refused.
    static std::expected<SharedMemory, std::string> map_for_reading(int fd, std::size_t min_size);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    ~SharedMemory();

    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Only a region made here is writable.
    std::span<std::uint8_t> writable() {
        return reader_fd_ >= 0 ? std::span(data_, size_) : std::span<std::uint8_t>();
    }
    // A descriptor of the region opened for reading only, to hand to another process; -1 on a
    // mapped one.
    int reader_fd() const { return reader_fd_; }

private:
    SharedMemory(std::uint8_t* data, std::size_t size, int reader_fd)
        : data_(data), size_(size), reader_fd_(reader_fd) {}
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int reader_fd_ = -1;
};

}  // namespace zm::shell::gtk

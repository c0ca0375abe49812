#include "remote_screen/file_transfer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "base/file_names.hpp"
#include "base/utf8.hpp"
#include "remote_screen/download_name.hpp"
#include "remote_screen/screen_capture_state.hpp"

namespace zm::remote_screen {
namespace {

namespace fs = std::filesystem;
using Error = std::unexpected<std::string>;

// Past this many numbered names the finish falls back to one stamped with the time.
constexpr std::uint64_t MAX_COLLISION_NUMBER = 9999;

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Closes the transfer's file and deletes it; a delete that fails leaves the file, as nothing
// more can be done about it here.
void discard(FileTransfer& transfer) {
    transfer.file.reset();
    ::unlinkat(transfer.folder.get(), transfer.temporary_name.c_str(), 0);
}

// Writes all of `data` at `offset`; the error is the errno.
std::optional<int> write_at(int fd, std::span<const std::uint8_t> data, std::uint64_t offset) {
    while (!data.empty()) {
        const ssize_t done = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (done == 0) return EIO;
        data = data.subspan(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return std::nullopt;
}

// Moves `from` to `to` in the folder unless something of that name exists; the error is the
// errno (EEXIST when the name is taken).
std::optional<int> move_without_replacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link refuses a taken name just the same.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return std::nullopt;
}

// Moves the finished file to its name or the first free collision name: "stem (n).ext" for
// n = 1..9999, then the time in seconds in place of n. The move itself tells whether a name is
// taken, so a file that appears under it at any moment is never replaced. A final name never
// starts with a dot, so it is never a temporary file's name, which a later transfer would truncate.
std::expected<std::string, std::string> move_to_free_name(const FileTransfer& transfer,
                                                          const platform::Clock& clock) {
    auto attempt = [&](const std::string& name) -> std::optional<int> {
        return move_without_replacing(transfer.folder.get(), transfer.temporary_name, name);
    };
    for (std::uint64_t n = 0; n <= MAX_COLLISION_NUMBER; ++n) {
        const std::string name =
            n == 0 ? transfer.final_name : files::numbered_file_name(transfer.final_name, n);
        const auto failed = attempt(name);
        if (!failed) return name;
        if (*failed != EEXIST) return Error(files::os_error_text(*failed));
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
    const std::string stamped = files::numbered_file_name(
        transfer.final_name, static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)));
    if (const auto failed = attempt(stamped)) return Error(files::os_error_text(*failed));
    return stamped;
}

}  // namespace

bool is_transfer_id(std::string_view id) {
    return !id.empty() && id.size() <= MAX_TRANSFER_ID_CHARS && std::ranges::all_of(id, is_id_char);
}

std::expected<files::UniqueFd, std::string> downloads_target_dir(const platform::KnownFolders& folders) {
    const auto base = folders.downloads();
    if (!base || base->empty()) return Error("downloads_dir_unavailable");
    const auto failed = [](int error) {
        return Error("downloads_mkdir_failed: " + files::os_error_text(error));
    };
    // The Downloads folder is the user's choice, wherever a link of theirs takes it.
    std::error_code ec;
    fs::create_directories(*base, ec);
    if (ec) return failed(ec.value());
    const files::UniqueFd downloads(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!downloads) return failed(errno);
    const std::string name(TRANSFER_SUBFOLDER);
    if (::mkdirat(downloads.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
    files::UniqueFd folder(
        ::openat(downloads.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) return folder;
    const int error = errno;
    // Our own folder is never a link: one put there, by whatever means, would send the files a
    // viewer sends to wherever it points.
    struct stat entry {};
    if (::fstatat(downloads.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
        return Error("downloads_dir_is_link: " + std::string(SAVED_DIR) +
                     " is a symbolic link, not a folder");
    return failed(error);
}

std::expected<std::string, std::string> start_transfer(FileTransfers& transfers, std::string_view id,
                                                       std::string_view name, std::uint64_t size,
                                                       const platform::KnownFolders& folders) {
    if (!is_transfer_id(id)) return Error("bad_transfer_id");
    if (size > MAX_TRANSFER_BYTES) return Error("file_too_large");
    auto folder = downloads_target_dir(folders);
    if (!folder) return Error(std::move(folder.error()));
    std::string final_name = final_download_name(name);

    std::lock_guard lock(transfers.mutex);
    if (const auto old = transfers.open.find(id); old != transfers.open.end()) {
        discard(old->second);
        transfers.open.erase(old);
    }
    if (transfers.open.size() >= MAX_OPEN_TRANSFERS) return Error("too_many_transfers");
    std::string temporary = std::string(PART_PREFIX) + std::string(id);
    // Private to the user, never through a link planted under the name, and not inherited by
    // programs the desktop starts.
    files::UniqueFd file(::openat(folder->get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return Error("file_create_failed: " + files::os_error_text(errno));
    transfers.open.emplace(std::string(id), FileTransfer{
                                                .folder = std::move(*folder),
                                                .temporary_name = std::move(temporary),
                                                .final_name = final_name,
                                                .declared_size = size,
                                                .file = std::move(file),
                                            });
    return final_name;
}

std::expected<std::uint64_t, std::string> append_chunk(FileTransfers& transfers,
                                                       std::span<const std::uint8_t> body) {
    if (body.size() < 2) return Error("chunk_header_short");
    const std::size_t id_size = body[0] | (std::size_t{body[1]} << 8);
    if (id_size == 0 || id_size > MAX_TRANSFER_ID_CHARS || body.size() < id_size + 2)
        return Error("chunk_header_bad");
    const std::string_view id(reinterpret_cast<const char*>(body.data()) + 2, id_size);
    if (!utf8::is_valid(id)) return Error("chunk_id_utf8");
    if (!is_transfer_id(id)) return Error("chunk_id_invalid");
    const auto data = body.subspan(id_size + 2);

    std::lock_guard lock(transfers.mutex);
    const auto found = transfers.open.find(id);
    if (found == transfers.open.end()) return Error("transfer_not_found");
    FileTransfer& transfer = found->second;
    if (data.size() > UINT64_MAX - transfer.written) return Error("size_overflow");
    const std::uint64_t total = transfer.written + data.size();
    if (total > MAX_TRANSFER_BYTES || total > transfer.declared_size) return Error("size_exceeded");
    if (data.empty()) return transfer.written;
    // Written at its own offset, so a chunk sent again after a failed write replaces whatever
    // part of it did reach the file.
    if (const auto failed = write_at(transfer.file.get(), data, transfer.written)) {
        transfer.stale_tail = true;
        return Error("file_write_failed: " + files::os_error_text(*failed));
    }
    transfer.written = total;
    return total;
}

std::expected<SavedFileInfo, std::string> finish_transfer(FileTransfers& transfers, std::string_view id,
                                                          const platform::Clock& clock) {
    if (!is_transfer_id(id)) return Error("bad_transfer_id");
    // The lock stays held through the move: the temporary name belongs to the id, and a start
    // with the same id meanwhile would truncate the very file being moved.
    std::lock_guard lock(transfers.mutex);
    auto found = transfers.open.find(id);
    if (found == transfers.open.end()) return Error("transfer_not_found");
    FileTransfer transfer = std::move(found->second);
    transfers.open.erase(found);

    if (transfer.written != transfer.declared_size) {
        discard(transfer);
        return Error("incomplete_transfer");
    }
    if (transfer.stale_tail && ::ftruncate(transfer.file.get(), static_cast<off_t>(transfer.written)) != 0) {
        const int error = errno;
        discard(transfer);
        return Error("file_write_failed: " + files::os_error_text(error));
    }
    transfer.file.reset();
    auto saved = move_to_free_name(transfer, clock);
    if (!saved) {
        discard(transfer);
        return Error("file_rename_failed: " + saved.error());
    }
    return SavedFileInfo{
        .saved_name = std::move(*saved),
        .saved_dir = std::string(SAVED_DIR),
        .size = transfer.written,
    };
}

std::expected<void, std::string> cancel_transfer(FileTransfers& transfers, std::string_view id) {
    if (!is_transfer_id(id)) return Error("bad_transfer_id");
    std::lock_guard lock(transfers.mutex);
    if (const auto found = transfers.open.find(id); found != transfers.open.end()) {
        discard(found->second);
        transfers.open.erase(found);
    }
    return {};
}

void cancel_all_transfers(ScreenCaptureState& state) {
    std::lock_guard lock(state.transfers.mutex);
    for (auto& [id, transfer] : state.transfers.open) discard(transfer);
    state.transfers.open.clear();
}

}  // namespace zm::remote_screen

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "platform/clock.hpp"
#include "platform/known_folders.hpp"
#include "remote_screen/records.hpp"

namespace zm::remote_screen {

struct ScreenCaptureState;

// Files a viewer sends land in "Zolmar Remote" in the user's Downloads folder: written to a
// private ".part-<id>" file there and moved, once complete, to a name no other file holds. The
// folder is opened once per transfer, never through a symbolic link, and every name is made
// relative to that open folder, so nothing can send the files elsewhere while they arrive.

inline constexpr std::size_t MAX_OPEN_TRANSFERS = 2;
inline constexpr std::uint64_t MAX_TRANSFER_BYTES = 26'214'400;
inline constexpr std::size_t MAX_TRANSFER_ID_CHARS = 64;
inline constexpr std::string_view TRANSFER_SUBFOLDER = "Zolmar Remote";
inline constexpr std::string_view PART_PREFIX = ".part-";
// The folder as the page shows it, wherever the Downloads folder really is.
inline constexpr std::string_view SAVED_DIR = "Downloads/Zolmar Remote";

struct FileTransfer {
    files::UniqueFd folder;
    std::string temporary_name;
    std::string final_name;
    std::uint64_t declared_size = 0;
    std::uint64_t written = 0;
    files::UniqueFd file;
    // A write failed part-way, so the file may hold bytes past `written` until they are written
    // again or cut off at the finish.
    bool stale_tail = false;
};

// The open transfers by id, behind the transfers lock. A chunk writes, and a finish moves its
// file, while holding it.
struct FileTransfers {
    std::mutex mutex;
    std::map<std::string, FileTransfer, std::less<>> open;
};

// 1..64 ASCII letters, digits, "-" and "_".
bool is_transfer_id(std::string_view id);

// "Zolmar Remote" in the Downloads folder, created when missing, open as a folder. A symbolic
// link in its place is refused ("downloads_dir_is_link: ..."), wherever it points.
std::expected<files::UniqueFd, std::string> downloads_target_dir(const platform::KnownFolders& folders);

// Opens a transfer into `downloads_target_dir` (a repeated id replaces the old one) and answers
// the name it will be saved under.
std::expected<std::string, std::string> start_transfer(FileTransfers& transfers, std::string_view id,
                                                       std::string_view name, std::uint64_t size,
                                                       const platform::KnownFolders& folders);
// Appends a chunk (a 16-bit little-endian id length, the id, the data) and answers the bytes
// written so far.
std::expected<std::uint64_t, std::string> append_chunk(FileTransfers& transfers,
                                                       std::span<const std::uint8_t> body);
// Closes the transfer and, when every declared byte arrived, moves the file to a free name
// without ever replacing an existing file; otherwise deletes it.
std::expected<SavedFileInfo, std::string> finish_transfer(FileTransfers& transfers, std::string_view id,
                                                          const platform::Clock& clock);
// Closes the transfer, if open, and deletes its file.
std::expected<void, std::string> cancel_transfer(FileTransfers& transfers, std::string_view id);

// Closes every open transfer and deletes its file; nothing a transfer wrote is left behind.
void cancel_all_transfers(ScreenCaptureState& state);

}  // namespace zm::remote_screen

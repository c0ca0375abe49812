#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/known_folders.hpp"

namespace zm::platform::linux_xdg {

// The folder a user-dirs.dirs text names for `key` (for example "XDG_DOWNLOAD_DIR"): a quoted
// value that is "$HOME" followed by "/" and a path under `home`, or an absolute path;
// backslashes escape the next character, and a later line wins. nullopt when none is valid.
std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home);

// The user's folders as the XDG user directories name them ($XDG_CONFIG_HOME/user-dirs.dirs,
// else ~/.config/user-dirs.dirs), read afresh on every call.
class XdgFolders final : public KnownFolders {
public:
    // Downloads from XDG_DOWNLOAD_DIR, else "Downloads" in the home folder; nullopt without a
    // home folder.
    std::optional<std::filesystem::path> downloads() const override;
};

}  // namespace zm::platform::linux_xdg

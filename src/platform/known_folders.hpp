#pragma once

#include <filesystem>
#include <optional>

namespace zm::platform {

// The user's own folders as the desktop names them.
class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // Where the user keeps downloaded files, looked up afresh on each call; nullopt when the
    // desktop cannot name one.
    virtual std::optional<std::filesystem::path> downloads() const = 0;
};

}  // namespace zm::platform

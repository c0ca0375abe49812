#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.hpp"

namespace zm::platform::linux_launch {

// Splits a command line into words: blanks separate words, double or single quotes keep
// blanks inside one, a backslash keeps the next character (not within single quotes). Nothing
// is expanded: no variables, globs or substitutions.
std::vector<std::string> split_arguments(std::string_view line);

// Programs are started directly with posix_spawnp and reaped when they end; documents, folders
// and URLs go to the desktop's handler through GIO.
class SpawnLauncher final : public Launcher {
public:
    std::expected<void, std::string> open(const std::string& target, const std::string& arguments) override;
};

}  // namespace zm::platform::linux_launch

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zm::platform {

// Starts another program that outlives this process (the update installer).
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Runs the program directly, never through a shell: each argument reaches it exactly as
    // given. The error is the system's text when it could not be started.
    virtual std::expected<void, std::string> start(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) = 0;
    // What can be told without starting it: the program is a file that may be run from where it
    // lies (a folder mounted without the right to run programs refuses it). The error is the
    // system's text.
    virtual std::expected<void, std::string> check(const std::filesystem::path& program) = 0;
};

}  // namespace zm::platform

#pragma once

#include "platform/program_starter.hpp"

namespace zm::platform {

// posix_spawn in a session of its own, so the program lives on when this process ends.
class SpawnStarter final : public ProgramStarter {
public:
    std::expected<void, std::string> start(const std::filesystem::path& program,
                                           const std::vector<std::string>& args) override;
    std::expected<void, std::string> check(const std::filesystem::path& program) override;
};

}  // namespace zm::platform

#include "platform/linux/spawn_starter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "update_fixture.hpp"

namespace zm::platform {
namespace {

TEST(SpawnStarter, StartsTheProgramWithEachArgumentExactlyAsGivenAndNoShell) {
    const auto dir = update::testing::make_temp_dir("zm_spawn");
    const auto script = dir / "record.sh";
    const auto out = dir / "args.txt";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '"
                          << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    // Were a shell involved, it would make this file.
    const std::string substitution = "$(touch '" + (dir / "pwned").string() + "')";
    SpawnStarter starter;
    ASSERT_TRUE(starter.start(script, {script.string(), "/P", "two words", substitution, "a;b", ""}));
    ASSERT_TRUE(update::testing::eventually([&] { return std::filesystem::exists(out); }));
    std::ostringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "[/P]\n[two words]\n[" + substitution + "]\n[a;b]\n[]\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    const auto missing = starter.start(dir / "missing", {"missing"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zm::platform

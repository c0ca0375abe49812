#include "base/fatal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zm {
namespace {

TEST(FatalDeathTest, WritesTheMessageAndExitsWith101WithoutCleanup) {
    auto run = [] {
        // An exit handler would show that normal shutdown ran; fatal must skip it.
        std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
        fatal("settings store is corrupt");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(101),
                testing::AllOf(testing::HasSubstr("settings store is corrupt\n"),
                               testing::Not(testing::HasSubstr("exit handlers ran"))));
}

}  // namespace
}  // namespace zm

#include "base/hook.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zm {
namespace {

TEST(HookTest, HandsArgumentsOnAsGivenAndReturnsTheResult) {
    Hook<std::unique_ptr<int>(std::unique_ptr<int>, int&)> hook("take");
    hook = [](std::unique_ptr<int> owned, int& seen) {
        seen = *owned;
        *owned += 1;
        return owned;
    };
    int seen = 0;
    const auto back = hook(std::make_unique<int>(41), seen);
    EXPECT_EQ(seen, 41);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, 42);
}

// A hook nobody set, or one set to nothing, must stop the program where the mistake shows, never
// pass for a step that ran.
TEST(HookDeathTest, AHookThatIsNotThereEndsTheProgramNamingIt) {
    EXPECT_EXIT(
        {
            const Hook<void(int)> hook("stop_screen_sharing");
            hook(1);
        },
        testing::ExitedWithCode(101),
        testing::HasSubstr("the hook stop_screen_sharing was called before it was set"));
    EXPECT_EXIT(
        {
            Hook<void()> hook("after_close_to_tray");
            hook = nullptr;
        },
        testing::ExitedWithCode(101), testing::HasSubstr("the hook after_close_to_tray was set to nothing"));
}

}  // namespace
}  // namespace zm

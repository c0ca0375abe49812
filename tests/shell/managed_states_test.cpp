#include "shell/managed_states.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace zm::shell {
namespace {

// Two states of one shape: only their types tell them apart.
struct FirstState {
    int value = 0;
};
struct SecondState {
    int value = 0;
};

TEST(ManagedStatesTest, EachTypeFindsItsOwnStateWhateverItsQualifiers) {
    ManagedStates states;
    auto first = std::make_shared<FirstState>(FirstState{1});
    states.add(first);
    states.add(std::make_shared<SecondState>(SecondState{2}));

    EXPECT_EQ(&states.get<FirstState>(), first.get());
    EXPECT_EQ(states.get<SecondState>().value, 2);
    EXPECT_EQ(&states.get<const FirstState>(), first.get());
    // An owner keeps the very state alive, not a copy.
    const auto owner = states.owner<FirstState>();
    EXPECT_EQ(owner.get(), first.get());
    EXPECT_EQ(first.use_count(), 3);
}

TEST(ManagedStatesDeathTest, RegisteringTwiceOrAskingForAnUnknownTypeEndsTheProgramNamingIt) {
    EXPECT_EXIT(
        {
            ManagedStates states;
            states.add(std::make_shared<FirstState>());
            states.add(std::make_shared<FirstState>());
        },
        testing::ExitedWithCode(101),
        testing::HasSubstr("registered twice: zm::shell::(anonymous namespace)::FirstState"));
    EXPECT_EXIT(
        {
            ManagedStates states;
            states.add(std::make_shared<FirstState>());
            (void)states.get<SecondState>();
        },
        testing::ExitedWithCode(101),
        testing::HasSubstr(
            "asked for before it was registered: zm::shell::(anonymous namespace)::SecondState"));
}

}  // namespace
}  // namespace zm::shell

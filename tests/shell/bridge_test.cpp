#include <gtest/gtest.h>

#include "sim/sim_shell.hpp"
#include "sim/test_app.hpp"

namespace zm::shell {
namespace {

TEST(CommandBridge, DragCommandMovesTheCallingHudWindowOnly) {
    sim::TestApp sim;
    EXPECT_EQ(sim.call_now("plugin:window|start_dragging", Json::object(), "support-hud"), Outcome(Reply(OrderedJson(nullptr))));
    EXPECT_EQ(sim.call_now("plugin:window|start_dragging", Json::object(), "main"),
              Outcome(std::unexpected("Command plugin:window|start_dragging not allowed by ACL")));
    auto hud = std::dynamic_pointer_cast<sim::SimWindow>(sim.app->windows().find("support-hud"));
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->drags(), 1);
}

TEST(Responder, AnswersOnceOnly) {
    int answers = 0;
    Responder responder([&](Outcome) { ++answers; });
    EXPECT_FALSE(responder.answered());
    responder.resolve(OrderedJson(1));
    EXPECT_TRUE(responder.answered());
    EXPECT_EQ(answers, 1);
    EXPECT_DEATH(responder.reject("again"), "answered twice");
}

TEST(EventLoop, CallRunsInlineOnTheLoopThreadAndWaitsFromOthers) {
    sim::SimEventLoop loop;
    EXPECT_FALSE(loop.on_loop_thread());
    const bool inner_inline = loop.call([&] {
        bool ran = false;
        loop.call([&] { ran = true; });  // would deadlock if it posted and waited
        return ran && loop.on_loop_thread();
    });
    EXPECT_TRUE(inner_inline);
}

}  // namespace
}  // namespace zm::shell

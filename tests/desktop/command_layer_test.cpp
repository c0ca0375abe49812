#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "desktop/commands.hpp"
#include "sim/test_app.hpp"

namespace zm::desktop {
namespace {

using shell::Outcome;
using shell::PageOrigin;

Json json(std::string_view text) {
    return Json::parse(text);
}

Outcome value(OrderedJson v) {
    return shell::Reply(std::move(v));
}

// Handlers that report what they were given, so each test sees what the layer read.
struct Recorder {
    std::atomic<int> calls{0};
};

std::shared_ptr<CommandRegistry> registry_with(Recorder& recorder) {
    auto registry = std::make_shared<CommandRegistry>();
    registry->connect("remote_set_enabled", [&recorder](const Invocation& call) -> CommandResult {
        ++recorder.calls;
        return shell::Reply(
            OrderedJson{{"enabled", call.args.get<bool>("enabled")}, {"window", call.window->label()}});
    });
    registry->connect("remote_session_state", [&recorder](const Invocation& call) -> CommandResult {
        ++recorder.calls;
        if (call.window->label() != "main") return std::unexpected("forbidden");
        const auto active = call.args.opt<bool>("active");
        return shell::Reply(active ? OrderedJson(*active) : OrderedJson("not given"));
    });
    registry->connect("clear_notes", [&recorder](const Invocation& call) -> CommandResult {
        ++recorder.calls;
        EXPECT_EQ(call.window, nullptr);
        return shell::Reply(OrderedJson(call.args.get<std::vector<std::string>>("tags").size()));
    });
    registry->connect("remote_screen_audio_chunk", [](const Invocation&) -> CommandResult {
        return shell::Reply(Bytes{0, 1, 255});
    });
    registry->connect("remote_screen_file_chunk", [](const Invocation& call) -> CommandResult {
        const auto* bytes = std::get_if<Bytes>(&call.payload);
        if (!bytes) return std::unexpected("raw_body_required");
        return shell::Reply(OrderedJson(bytes->size()));
    });
    return registry;
}

class CommandLayer : public testing::Test {
  protected:
    Recorder recorder;
    sim::TestApp sim{registry_with(recorder)};
};

TEST_F(CommandLayer, SynchronousCommandsReadArgumentsAndReply) {
    EXPECT_EQ(sim.call_now("remote_set_enabled", json(R"({"enabled":true,"window":"popup-note","app":0})")),
              value(OrderedJson::parse(R"({"enabled":true,"window":"main"})")));
    EXPECT_EQ(sim.call_now("remote_session_state", json("{}")), value("not given"));
    EXPECT_EQ(sim.call_now("remote_session_state", json(R"({"active":null})")), value("not given"));
    EXPECT_EQ(sim.call_now("remote_session_state", json(R"({"active":true})")), value(true));
    EXPECT_EQ(recorder.calls, 4);
}

TEST_F(CommandLayer, AnUnreadableArgumentStopsBeforeTheHandler) {
    EXPECT_EQ(sim.call_now("remote_set_enabled", json("{}")),
              Outcome(std::unexpected("invalid args `enabled` for command `remote_set_enabled`: command "
                                      "remote_set_enabled missing required key enabled")));
    EXPECT_EQ(
        sim.call_now("remote_set_enabled", Bytes{1}),
        Outcome(std::unexpected("invalid args `enabled` for command `remote_set_enabled`: command "
                                "remote_set_enabled expected a value for key enabled but the IPC call used a "
                                "bytes payload")));
    EXPECT_EQ(recorder.calls, 0);
}

TEST_F(CommandLayer, HandlerErrorsAndRepliesPassThroughUnchanged) {
    // The table lets "main" pages through; the handler's own window check answers the rest.
    EXPECT_EQ(sim.call_now("clear_notes", json(R"({"tags":["a","b"]})")), value(2));
    EXPECT_EQ(sim.call_now("remote_screen_audio_chunk", json("{}")), Outcome(shell::Reply(Bytes{0, 1, 255})));
    EXPECT_EQ(sim.call_now("remote_screen_file_chunk", Bytes{1, 0, 'a', 9}), value(4));
    EXPECT_EQ(sim.call_now("remote_screen_file_chunk", json("{}")),
              Outcome(std::unexpected("raw_body_required")));
}

TEST_F(CommandLayer, UnconnectedAndRefusedCommands) {
    EXPECT_EQ(sim.call_now("remote_get_state", json("{}")),
              Outcome(std::unexpected("Command remote_get_state not found")));
    // A refusal comes before the handler, which never runs.
    EXPECT_EQ(sim.call_now("remote_set_enabled", json(R"({"enabled":true})"), "popup-note"),
              Outcome(std::unexpected("Command remote_set_enabled not allowed by ACL")));
    EXPECT_EQ(sim.call_now("remote_set_enabled", json(R"({"enabled":true})"), "main",
                           PageOrigin::remote("https://evil.example/")),
              Outcome(std::unexpected("Command remote_set_enabled not allowed by ACL")));
    EXPECT_EQ(recorder.calls, 0);
}

TEST(CommandLayerAsync, TasksReplyIndependentlyOffTheLoopThread) {
    // Two calls of one asynchronous command: neither waits for the other to reply.
    std::latch both_running(2);
    std::atomic<bool> ran_on_loop{false};
    auto registry = std::make_shared<CommandRegistry>();
    sim::TestApp* self = nullptr;
    registry->connect("presence_discover", [&](const Invocation& call) -> CommandResult {
        ran_on_loop = ran_on_loop || self->app->loop().on_loop_thread();
        both_running.arrive_and_wait();
        return shell::Reply(OrderedJson(call.window->label()));
    });
    registry->connect("support_start", [](const Invocation& call) -> CommandResult {
        return shell::Reply(OrderedJson(call.args.get<std::string>("helperName")));
    });
    sim::TestApp sim(registry);
    self = &sim;
    auto first = sim.call("presence_discover", json("{}"));
    auto second = sim.call("presence_discover", json("{}"));
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(first.get(), value("main"));
    EXPECT_EQ(second.get(), value("main"));
    EXPECT_FALSE(ran_on_loop);
    // Arguments of an asynchronous command are read inside its task, with the same texts.
    EXPECT_EQ(sim.call_now("support_start", json(R"({"helperName":3})")),
              Outcome(std::unexpected(
                  "invalid args `helperName` for command `support_start`: invalid type: integer "
                  "`3`, expected a string")));
    EXPECT_EQ(sim.call_now("support_start", json(R"({"helperName":"Ana"})")), value("Ana"));
}

TEST(CommandLayerAsync, TheClipboardIsReadOffTheLoopThread) {
    // The loop has to stay free to answer when one of the program's own windows owns the clipboard.
    std::atomic<bool> ran_on_loop{true};
    auto registry = std::make_shared<CommandRegistry>();
    sim::TestApp* self = nullptr;
    registry->connect("remote_screen_clipboard_read", [&](const Invocation&) -> CommandResult {
        ran_on_loop = self->app->loop().on_loop_thread();
        return shell::Reply(OrderedJson("text"));
    });
    sim::TestApp sim(registry);
    self = &sim;
    EXPECT_EQ(sim.call_now("remote_screen_clipboard_read", json("{}")), value("text"));
    EXPECT_FALSE(ran_on_loop);
}

TEST(CommandRegistryDeath, ConnectingOutsideTheTableIsAFault) {
    CommandRegistry registry;
    EXPECT_DEATH(registry.connect("no_such_command", {}), "no command `no_such_command`");
    EXPECT_DEATH(registry.connect("support_input", {}), "without a reader for `packet`");
}

}  // namespace
}  // namespace zm::desktop

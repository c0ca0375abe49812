// A phone's pointer moves and wheel turns arriving faster than the desktop takes them.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "phone_client.hpp"
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/key_names.hpp"
#include "remote/lan/pending_input.hpp"
#include "remote/remote_fixture.hpp"
#include "remote/session.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"

namespace zm::remote::lan {
namespace {

using namespace std::chrono_literals;
using platform::InputRecord;
using platform::MouseInput;
using testing::Phone;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
// A connection's state as /proc/net/tcp prints it.
constexpr std::string_view ESTABLISHED = "01";

// A batch as a line that shows what went wrong: "move dx dy", "wheel amount", "hwheel amount",
// "button flags", "key code".
std::string described(const std::vector<InputRecord>& batch) {
    std::string out;
    for (const InputRecord& record : batch) {
        if (!out.empty()) out += ", ";
        if (const auto* mouse = std::get_if<MouseInput>(&record)) {
            if (mouse->extra_info != remote::VIRTUAL_DEVICE_TAG) out += "untagged ";
            if (mouse->flags == platform::MOUSEEVENTF_MOVE)
                out += "move " + std::to_string(mouse->dx) + " " + std::to_string(mouse->dy);
            else if (mouse->flags == platform::MOUSEEVENTF_WHEEL)
                out += "wheel " + std::to_string(mouse->mouse_data);
            else if (mouse->flags == platform::MOUSEEVENTF_HWHEEL)
                out += "hwheel " + std::to_string(mouse->mouse_data);
            else
                out += "button " + std::to_string(mouse->flags);
        } else {
            out += "key " + std::to_string(std::get<platform::KeyboardInput>(record).virtual_key);
        }
    }
    return out;
}

// Bytes the phone has sent that wait unread in the server's end of its connection: the one
// established socket whose own end is where the phone connected to and whose peer is the phone,
// addresses and ports alike. A closed connection of the same ports (the server's end stays in
// TIME_WAIT when it closed first) or another test's connection must not stand for it, and the
// server listens on IPv4 only, so its connections are all in this table.
std::size_t unread_by_server(const Phone& phone) {
    const auto in_table = [](const testing::tcp::endpoint& end) {
        // The kernel prints the address as the 32-bit word in memory, in hex: network order read
        // as a host integer.
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", htonl(end.address().to_v4().to_uint()), end.port());
        return std::string(text);
    };
    const std::string server = in_table(phone.server_end());
    const std::string peer = in_table(phone.own_end());
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        if (from == server && to == peer && state == ESTABLISHED)
            return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return 0;
}

// A desktop busy with the phone's next injection until the test lets go: the session's thread
// waits inside it, so whatever the phone sends meanwhile waits too, as behind a loaded machine's
// slow input. The hook shares what it waits on, so that a test failing at any point, before the
// hook ran or while it is still waking, leaves it nothing freed to touch.
class BusyDesktop {
public:
    explicit BusyDesktop(sim::SimInputSink& input) {
        input.on_next_send([gate = gate_] {
            gate->entered.set_value();
            gate->released.wait();
        });
    }
    ~BusyDesktop() { release(); }
    bool busy() { return entered_.wait_for(testing::WAIT) == std::future_status::ready; }
    void release() {
        if (std::exchange(let_go_, true)) return;
        gate_->release.set_value();
    }

private:
    struct Gate {
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::future<void> entered_ = gate_->entered.get_future();
    bool let_go_ = false;
};

// PC Remote with LAN access on and relative ("virtual") moves, so that what is injected shows
// the amounts as the phone sent them; one phone paired.
class PhoneSteps : public ::testing::Test {
protected:
    void SetUp() override {
        remote::load_remote_config_at_startup(app());
        (void)remote::remote_set_enabled(app(), "main", true);
        (void)remote::remote_set_settings(app(), "main", "virtual");
        (void)remote::remote_set_lan(app(), "main", true);
        const OrderedJson lan = remote::build_remote_snapshot(app())["lan"];
        ASSERT_TRUE(lan.is_object());
        port = lan["port"].get<std::uint16_t>();
        phone.emplace(port);
        ASSERT_EQ(phone->pair_with_token(lan["token"]).size(), 7u);
        fx.sim.input.clear();
    }
    App& app() { return *fx.app; }

    // Sends the first move and, while the desktop is busy injecting it, the burst in one piece;
    // lets the desktop go once the whole burst waits at the server.
    void send_while_busy(const std::vector<Json>& burst, bool then_close = false) {
        BusyDesktop desktop(fx.sim.input);
        phone->send(Json{{"t", "mouse_move"}, {"dx", 1}, {"dy", 1}, {"req_id", 0}});
        ASSERT_TRUE(desktop.busy());
        const std::size_t sent = phone->send_together(burst, then_close);
        // The kernel hands the bytes to the server's socket on its own time, which a loaded
        // machine may stretch well past the fixture's usual wait.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (unread_by_server(*phone) < sent && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(unread_by_server(*phone), sent);
        desktop.release();
        ASSERT_EQ(phone->next_text(), reply_to(0));
    }
    static std::string reply_to(const Json& req_id) {
        return R"({"data":{"ok":true},"ok":true,"req_id":)" + dump(req_id) + R"(,"t":"reply"})";
    }
    std::vector<std::string> injected() {
        std::vector<std::string> out;
        for (const auto& batch : fx.sim.input.batches()) out.push_back(described(batch));
        return out;
    }

    remote::testing::RemoteFixture fx;
    std::uint16_t port = 0;
    std::optional<Phone> phone;
};

TEST_F(PhoneSteps, StepsThatWaitedRunAsOneSumPerRunAndEveryRequestKeepsItsOwnReplyInOrder) {
    ASSERT_NO_FATAL_FAILURE(send_while_busy({
        Json{{"t", "mouse_move"}, {"dx", 3}, {"dy", -2}, {"req_id", "a"}},
        // Another spelling of the same command, its arguments under "data", a half rounded away.
        Json{{"cmd", " Mouse_Move"}, {"data", {{"dx", 1.5}, {"dy", 4}}}, {"req_id", 2}},
        Json{{"t", "mouse_move"}, {"dx", 10}},  // no req_id: it moves, and nothing answers it
        Json{{"t", "mouse_click"}, {"button", "left"}, {"req_id", "c"}},
        Json{{"t", "mouse_move"}, {"dx", -1}, {"dy", -1}, {"req_id", {{"n", 5}}}},
        Json{{"t", "mouse_move"}, {"dx", 2e9}, {"req_id", 6}},
        Json{{"t", "mouse_move"}, {"dx", 2e9}, {"dy", -3e9}, {"req_id", 7}},
        // Names no command ("cmd" comes first): refused as it would be alone, and the moves on
        // either side of it stay apart.
        Json{{"cmd", 5}, {"t", "mouse_move"}, {"dx", 1}, {"req_id", "odd"}},
        Json{{"t", "mouse_move"}, {"dx", 4}, {"req_id", 8}},
        Json{{"t", "mouse_scroll"}, {"dy", -120}, {"req_id", "s1"}},
        Json{{"t", "mouse_scroll"}, {"dx", 120}, {"dy", -240}, {"req_id", "s2"}},
        Json{{"t", "mouse_move"}, {"dx", 1}, {"dy", 1}, {"req_id", "last"}},
    }));
    for (const Json& id : {Json("a"), Json(2), Json("c"), Json{{"n", 5}}, Json(6), Json(7)})
        EXPECT_EQ(phone->next_text(), reply_to(id));
    EXPECT_EQ(phone->next_text(),
              R"({"error":"missing_cmd","ok":false,"req_id":"odd","t":"reply"})");
    for (const Json& id : {Json(8), Json("s1"), Json("s2"), Json("last")}) EXPECT_EQ(phone->next_text(), reply_to(id));
    EXPECT_FALSE(phone->next_text(200ms));

    const std::vector<std::string> expected = {
        "move 1 1",  // the move the desktop was busy with
        "move 15 2",
        "button " + std::to_string(platform::MOUSEEVENTF_LEFTDOWN) + ", button " +
            std::to_string(platform::MOUSEEVENTF_LEFTUP),
        // Each step clamped to 32 bits as it always was, and the sum clamped again.
        "move " + std::to_string(MAX) + " " + std::to_string(MIN),
        "move 4 0",
        "wheel -360, hwheel 120",
        "move 1 1",
    };
    EXPECT_EQ(injected(), expected);
}

TEST_F(PhoneSteps, APhoneThatNeverPausesStillHasItsMovesRunAFewHundredAtATime) {
    std::vector<Json> burst;
    for (int i = 1; i <= 600; ++i) burst.push_back(Json{{"t", "mouse_move"}, {"dx", 1}, {"dy", -1}, {"req_id", i}});
    ASSERT_NO_FATAL_FAILURE(send_while_busy(burst));
    for (int i = 1; i <= 600; ++i) ASSERT_EQ(phone->next_text(), reply_to(i)) << i;
    const std::string full = std::to_string(MAX_PENDING_STEPS);
    const std::string rest = std::to_string(600 - 2 * MAX_PENDING_STEPS);
    EXPECT_EQ(injected(), (std::vector<std::string>{"move 1 1", "move " + full + " -" + full,
                                                    "move " + full + " -" + full, "move " + rest + " -" + rest}));
}

TEST_F(PhoneSteps, StepsReadBeforeThePhonesCloseStillRun) {
    ASSERT_NO_FATAL_FAILURE(send_while_busy(
        {Json{{"t", "mouse_move"}, {"dx", 2}, {"dy", 3}, {"req_id", 1}},
         Json{{"t", "mouse_move"}, {"dx", 4}, {"dy", 5}, {"req_id", 2}}},
        true));
    EXPECT_TRUE(fx.eventually([&] { return injected().size() == 2; }));
    EXPECT_EQ(injected(), (std::vector<std::string>{"move 1 1", "move 6 8"}));
}

// What a run gives back when its one command fails, and what never joins a run.
TEST(PendingInput, AFailedRunAnswersEachOfItsRequestsWithTheErrorAndOtherMessagesStayOut) {
    std::vector<Json> dispatched;
    std::vector<std::string> replies;
    PendingInput pending(
        [&](const Json& command) -> PendingInput::Result {
            dispatched.push_back(command);
            return std::unexpected("remote_disabled");
        },
        [&](std::string_view text) { replies.emplace_back(text); });
    for (const Json& other : {Json{{"t", "mouse_click"}}, Json(R"({"t":"mouse_move","dx":1})"),
                              Json{{"cmd", 5}, {"t", "mouse_move"}}, Json{{"t", "keyboard_key"}, {"key", "a"}}})
        EXPECT_FALSE(pending.take(other)) << other;
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(pending.take(Json{{"t", "mouse_move"}, {"dx", 2}, {"req_id", "x"}}));
    EXPECT_TRUE(pending.take(Json{{"t", "mouse_move"}, {"dy", 3}, {"req_id", 9}}));
    pending.run();
    EXPECT_EQ(dispatched, (std::vector<Json>{Json{{"cmd", "mouse_move"}, {"dx", 2}, {"dy", 3}}}));
    EXPECT_EQ(replies, (std::vector<std::string>{
                           R"({"error":"remote_disabled","ok":false,"req_id":"x","t":"reply"})",
                           R"({"error":"remote_disabled","ok":false,"req_id":9,"t":"reply"})",
                       }));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingInput, LongRequestIdsMakeARunRunSooner) {
    std::vector<Json> dispatched;
    std::size_t replies = 0;
    PendingInput pending(
        [&](const Json& command) -> PendingInput::Result {
            dispatched.push_back(command);
            return OrderedJson{{"ok", true}};
        },
        [&](std::string_view) { ++replies; });
    const std::string id(MAX_PENDING_ID_BYTES / 4, 'i');
    for (int i = 0; i < 10; ++i) pending.take(Json{{"t", "mouse_scroll"}, {"dy", 1}, {"req_id", id}});
    // Four ids (with their quotes) pass the bound: the run goes at the fourth, the next at the eighth.
    EXPECT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(replies, 8u);
    pending.run();
    EXPECT_EQ(dispatched.back(), (Json{{"cmd", "mouse_scroll"}, {"dx", 0}, {"dy", 2}}));
    EXPECT_EQ(replies, 10u);
}

}  // namespace
}  // namespace zm::remote::lan

#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "desktop/shell_fixture.hpp"
#include "feed_server.hpp"
#include "signing.hpp"
#include "sim/sim_desktop.hpp"
#include "sim/test_app.hpp"

namespace zm::update::testing {

inline std::filesystem::path make_temp_dir(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Polls until the condition holds, for at most ten seconds of real time.
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Two key pairs made once for the whole test program: the trusted one and a stranger's.
struct Keys {
    std::filesystem::path folder = make_temp_dir("zm_update_keys");
    SigningKey trusted{folder / "trusted"};
    SigningKey other{folder / "other"};
    ~Keys() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
inline const Keys& keys() {
    static const Keys made;
    return made;
}

// The core on the simulated desktop, its updater pointed at a loopback feed that trusts the
// test key, every effect recorded as an output line.
class UpdateFixture {
public:
    explicit UpdateFixture(std::vector<std::string> args = {"zolmar-desktop", "--flag", "two words"})
        : core(std::move(args), {},
               zm::shell::UpdaterEnvironment{
                   .endpoints = std::vector<std::string>{feed.url("/desktop/latest.json")},
                   .public_key = keys().trusted.public_key_base64(),
                   .allow_loopback_http = true}) {}

    bool marker_present() const { return std::filesystem::exists(core.data_dir() / "updated-hidden"); }
    template <class F>
    auto on_loop(F f) {
        return core.on_loop(std::move(f));
    }
    std::expected<void, std::string> setup() { return core.setup(); }
    sim::SimWindow& main() { return core.main(); }
    std::vector<Json> take_lines() { return core.take_lines(); }

    // Serves a release: the manifest names the version and a package signed with the key.
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        feed.answer(
            "/desktop/latest.json",
            {.body = dump(Json{
                 {"version", version},
                 {"platforms", {{"linux-x86_64", {{"url", feed.url("/pkg")}, {"signature", signature}}}}}})});
        feed.answer("/pkg", {.body = package});
    }
    void publish(const std::string& version, const std::string& package) {
        publish(version, package, keys().trusted.sign(package, "timestamp:1 file:pkg version:" + version));
    }

    // "update_now" called by the main window's page, as the bridge delivers it.
    std::future<shell::Outcome> update_now() {
        auto promise = std::make_shared<std::promise<shell::Outcome>>();
        auto result = promise->get_future();
        sim::deliver_page_call(*app, shell::Call{.command = "update_now",
                                                 .payload = Json::object(),
                                                 .window_label = "main",
                                                 .webview_label = "main",
                                                 .origin = shell::PageOrigin::local_page(),
                                                 .responder = shell::Responder([promise](shell::Outcome o) {
                                                     promise->set_value(std::move(o));
                                                 })});
        return result;
    }
    // Its outcome: null as "", or the rejection text.
    std::string update_now_text() {
        auto future = update_now();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "no reply";
        const auto outcome = future.get();
        if (!outcome) return outcome.error();
        const auto& value = std::get<OrderedJson>(*outcome);
        return value.is_null() ? "" : "unexpected reply " + value.dump();
    }

    FeedServer feed;
    desktop::testing::ShellFixture core;
    sim::SimDesktop& sim = core.sim;
    std::shared_ptr<App>& app = core.app;
};

}  // namespace zm::update::testing

#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "app/startup.hpp"
#include "base/json.hpp"
#include "presence/presence_state.hpp"
#include "sim/sim_desktop.hpp"

namespace zm::desktop::testing {

// The core on the simulated desktop with a data folder of its own, recording every effect as
// an output line. Set-up runs only when a test asks for it.
class ShellFixture {
public:
    explicit ShellFixture(std::vector<std::string> args = {"zolmar-desktop"},
                          std::vector<std::string> start_urls = {},
                          std::optional<shell::UpdaterEnvironment> updater = std::nullopt)
        : dir_(make_dir()), sim(&output_, std::move(start_urls)) {
        auto services = sim.services({.data_dir = dir_, .local_data_dir = dir_ / "local"}, std::move(args));
        if (updater) services.updater = std::move(*updater);
        app = app::build_application(std::move(services), sim.platform());
        app->state<presence::PresenceState>().bridge_wanted_port = sim.bridge_port;
    }
    ~ShellFixture() {
        sim::stop_presence_threads(*app, sim);
        app->runtime().stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ShellFixture(const ShellFixture&) = delete;
    ShellFixture& operator=(const ShellFixture&) = delete;

    const std::filesystem::path& data_dir() const { return dir_; }

    template <class F>
    auto on_loop(F f) {
        return sim.loop.call(std::move(f));
    }
    std::expected<void, std::string> setup() {
        return on_loop([this] { return app::setup_app(*app); });
    }
    sim::SimWindow& main() {
        auto window = std::dynamic_pointer_cast<sim::SimWindow>(app->windows().find("main"));
        if (!window) throw std::runtime_error("no main window");
        return *window;
    }

    // The output lines written since the last call.
    std::vector<Json> take_lines() {
        sim.loop.drain();
        std::vector<Json> lines;
        std::string line;
        // Threads other than the loop's write lines too: read the stream once, between two lines.
        const std::string written = output_.while_still([&] { return stream_.str(); });
        std::istringstream in(written.substr(read_));
        read_ = written.size();
        while (std::getline(in, line)) lines.push_back(Json::parse(line));
        return lines;
    }

private:
    static std::filesystem::path make_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zm_desktop_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    std::filesystem::path dir_;
    std::ostringstream stream_;
    sim::Output output_{stream_};
    std::size_t read_ = 0;

public:
    sim::SimDesktop sim;
    std::shared_ptr<App> app;
};

}  // namespace zm::desktop::testing

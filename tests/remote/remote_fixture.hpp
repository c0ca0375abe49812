#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "remote/session.hpp"
#include "sim/sim_desktop.hpp"
#include "sim/temp_folder.hpp"

namespace zm::remote::testing {

using sim::TempFolder;

inline std::string read_text(const std::filesystem::path& path) {
    auto text = files::read_all(path);
    return text ? *text : "<" + text.error() + ">";
}

// Collects the output lines; threads may write while a test reads.
class LineBuffer final : public std::streambuf {
public:
    std::vector<Json> lines() const {
        std::lock_guard lock(mutex_);
        std::vector<Json> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(Json::parse(text_.substr(start, end - start)));
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        text_.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The core on the simulated desktop with a data folder of its own and a main window, without
// the shell's set-up; every effect is an output line.
class RemoteFixture {
public:
    explicit RemoteFixture(bool with_data_dir = true) {
        shell::Paths paths;
        if (with_data_dir) paths.data_dir = folder.path();
        app = app::build_application(sim.services(paths), sim.platform());
        shell::WindowOptions main;
        main.label = "main";
        main.local = true;
        sim.loop.call([&] { (void)app->windows().create(main); });
    }
    ~RemoteFixture() {
        // A kill-chord watcher must not outlive the simulated desktop it polls: it holds the
        // application until it sees the session is over, which a loaded machine may delay.
        stop_all_remote_activity(*app);
        (void)eventually([&] { return app.use_count() == 1; });
        app->runtime().stop();
    }

    std::filesystem::path config_file() const { return folder.path() / "pc-remote.json"; }

    // Lines of one kind ("ev") so far.
    std::vector<Json> events(std::string_view ev) {
        sim.loop.drain();
        std::vector<Json> out;
        for (Json& line : buffer.lines())
            if (line.value("ev", "") == ev) out.push_back(std::move(line));
        return out;
    }

    // The DOM events dispatched in the main window so far, by name.
    std::vector<std::string> dom_events() {
        std::vector<std::string> names;
        for (const Json& line : events("eval")) {
            const std::string script = line["script"];
            const auto start = script.find("CustomEvent('") + 13;
            names.push_back(script.substr(start, script.find('\'', start) - start));
        }
        return names;
    }

    // The detail of a dispatched event's script.
    static Json event_detail(const Json& eval_line) {
        const std::string script = eval_line["script"];
        const auto start = script.find("{detail:") + 8;
        return Json::parse(script.substr(start, script.rfind("}))") - start));
    }

    // Waits a bounded time for the condition, which threads of the program make true.
    // Up to 10 s: what it waits for comes at once on an idle machine, and a loaded one running
    // the sanitizer build may take seconds; only a failing test pays the whole wait.
    bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    TempFolder folder{"zm_remote"};
    LineBuffer buffer;
    std::ostream stream{&buffer};
    sim::Output output{stream};
    sim::SimDesktop sim{&output};
    std::shared_ptr<App> app;
};

}  // namespace zm::remote::testing

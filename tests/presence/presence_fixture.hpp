#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell_fixture.hpp"
#include "presence/presence_state.hpp"
#include "presence/snapshot.hpp"
#include "presence/worker.hpp"

namespace zm::presence::testing {

// A program's window on the simulated desktop; its process runs /usr/bin/<exe>.
struct Win {
    std::string exe;
    std::string title;
    bool foreground = false;
    platform::WindowFacts flags{};  // only the flags are read
};

// The core on the simulated desktop with its main window, and helpers to lay out windows and
// read what presence told the page.
class PresenceFixture : public desktop::testing::ShellFixture {
public:
    PresenceFixture() {
        if (!setup()) throw std::runtime_error("set-up failed");
        (void)take_lines();
    }

    // Front to back; each window gets a process of its own unless an earlier one has its exe.
    void show(const std::vector<Win>& windows) {
        std::vector<platform::WindowFacts> facts;
        std::vector<platform::ProcessFacts> processes;
        std::optional<platform::WindowId> front;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const Win& w = windows[i];
            platform::WindowFacts f = w.flags;
            f.id = 100 + i;
            f.title = w.title;
            const auto same =
                std::ranges::find(processes, "/usr/bin/" + w.exe, &platform::ProcessFacts::image_path);
            f.pid = same != processes.end() ? same->pid : static_cast<std::uint32_t>(1000 + i);
            if (same == processes.end()) processes.push_back({f.pid, "/usr/bin/" + w.exe, w.exe, 0});
            if (w.foreground) front = f.id;
            facts.push_back(std::move(f));
        }
        sim.desktop_windows.set_windows(std::move(facts));
        sim.desktop_windows.set_foreground(front);
        sim.processes.set_processes(std::move(processes));
    }

    void configure(bool enabled, std::vector<std::string> allowed = {}, std::vector<std::string> hidden = {},
                   std::vector<CustomAppRule> rules = {}) {
        app->state<presence::PresenceState>().config.set(
            {enabled, std::move(allowed), std::move(hidden), std::move(rules)});
    }

    // The details of the presence events sent since the last call, as JSON texts.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        constexpr std::string_view PREFIX =
            "window.dispatchEvent(new CustomEvent('zm-desktop-presence',{detail:";
        for (const Json& line : take_lines()) {
            if (line.value("ev", "") != "eval" || line.value("window", "") != "main") continue;
            const std::string script = line["script"].get<std::string>();
            if (!script.starts_with(PREFIX)) continue;
            out.push_back(script.substr(PREFIX.size(), script.size() - PREFIX.size() - 3));
        }
        return out;
    }

    std::string preview() const { return dump(build().at("preview")); }
    std::string detected() const { return dump(build().at("detectedApps")); }
    std::string recent() const { return dump(build().at("recentApps")); }
    OrderedJson build() const {
        return build_presence_snapshot(app->state<presence::PresenceState>(), sim.clock.monotonic_now());
    }
};

}  // namespace zm::presence::testing

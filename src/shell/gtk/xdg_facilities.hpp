#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/facilities.hpp"

namespace zm::shell::gtk {

// The command line that starts this program: its own executable, resolved once.
std::string executable_path();

// Start at login through an XDG autostart entry whose Exec carries "--hidden".
class XdgAutostart final : public Autostart {
public:
    // `config_home` unset: the folder does not resolve and every call fails.
    XdgAutostart(std::optional<std::filesystem::path> config_home, std::string identifier, std::string name,
                 std::string executable);
    std::expected<bool, std::string> is_enabled() override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

private:
    std::expected<std::filesystem::path, std::string> entry_path() const;

    std::optional<std::filesystem::path> config_home_;
    std::string identifier_, name_, executable_;
};

// The program's URL schemes: a desktop entry handling them in the user's applications folder,
// made the default in the user's mimeapps.list; links come from the process arguments and from
// later launches.
class XdgDeepLinks final : public DeepLinks {
public:
    XdgDeepLinks(std::optional<std::filesystem::path> config_home,
                 std::optional<std::filesystem::path> data_home, std::string identifier, std::string name,
                 std::string executable, std::vector<std::string> schemes, std::vector<std::string> args);
    std::expected<void, std::string> register_schemes(const std::vector<std::string>& schemes) override;
    std::expected<std::vector<std::string>, std::string> start_urls() override;
    void on_new_url(Listener listener) override;
    // A later launch's arguments (program path first), on the loop thread: raises the new-URL
    // event when they are the program path and exactly one link of a known scheme.
    void second_launch(const std::vector<std::string>& args);

private:
    bool is_link(const std::string& arg) const;

    std::optional<std::filesystem::path> config_home_, data_home_;
    std::string identifier_, name_, executable_;
    std::vector<std::string> schemes_;
    std::vector<std::string> args_;
    std::mutex mutex_;
    std::vector<Listener> listeners_;
};

// URLs and folders through GIO's default handlers; nothing goes through a shell.
class GioOpener final : public Opener {
public:
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

}  // namespace zm::shell::gtk

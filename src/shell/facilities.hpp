#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zm::shell {

// Start at login; the registered command line carries "--hidden".
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual std::expected<bool, std::string> is_enabled() = 0;
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

// Links of the program's own URL schemes.
class DeepLinks {
public:
    using Listener = std::function<void(const std::vector<std::string>& urls)>;

    virtual ~DeepLinks() = default;
    // Registers the schemes for the current user.
    virtual std::expected<void, std::string> register_schemes(const std::vector<std::string>& schemes) = 0;
    // The links the process was started with.
    virtual std::expected<std::vector<std::string>, std::string> start_urls() = 0;
    // Called on the loop thread with each new link (a second launch's, for instance).
    virtual void on_new_url(Listener listener) = 0;
};

// One running instance per user; a second launch hands its arguments over and ends.
class SingleInstance {
public:
    using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
    virtual ~SingleInstance() = default;
    // Called on the loop thread with each later launch's arguments (program path first).
    virtual void on_second_instance(Handler handler) = 0;
};

// Opens URLs and reveals files with the system's default handlers, never through a shell.
class Opener {
public:
    virtual ~Opener() = default;
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

// Size, position and maximized state per window label.
enum StateFlags : std::uint32_t { STATE_SIZE = 1, STATE_POSITION = 2, STATE_MAXIMIZED = 4, STATE_ALL = 7 };

class WindowStateStore {
public:
    virtual ~WindowStateStore() = default;
    // Saves every window but those on the deny-list.
    virtual std::expected<void, std::string> save(std::uint32_t flags) = 0;
};

// Leaving the event loop.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    // Ends the event loop and the process with the code.
    virtual void exit(int code) = 0;
};

}  // namespace zm::shell

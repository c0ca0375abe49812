#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/facilities.hpp"
#include "shell/notifier.hpp"
#include "shell/tray.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// Each simulated facility keeps what it was asked, for tests to read, and reports it as one
// output line when the simulation has an output.

class SimControl final : public shell::ShellControl {
  public:
    explicit SimControl(Output* output) : output_(output) {}
    void exit(int code) override;
    std::optional<int> exit_code() const;

  private:
    Output* output_;
    std::atomic<int> code_{-1};
};

class SimMenuItem final : public shell::MenuItem {
  public:
    SimMenuItem(shell::MenuEntry entry, Output* output) : entry_(std::move(entry)), output_(output) {}
    const shell::MenuEntry& entry() const override { return entry_; }
    void set_enabled(bool enabled) override;
    void set_checked(bool checked) override;
    shell::MenuEntry state() const;

  private:
    mutable std::mutex mutex_;
    shell::MenuEntry entry_;
    Output* output_;
};

class SimTray final : public shell::Tray {
  public:
    explicit SimTray(Output* output) : output_(output) {}
    std::expected<std::shared_ptr<shell::MenuItem>, std::string> create_item(
        const shell::MenuEntry& entry) override;
    std::expected<void, std::string> create(const shell::TrayOptions& options,
                                            std::vector<std::shared_ptr<shell::MenuItem>> menu) override;

    bool created() const;
    const shell::TrayOptions& options() const { return options_; }
    std::vector<std::shared_ptr<shell::MenuItem>> menu() const;
    // Makes creating menu entries and the icon fail with this text (empty: succeed again).
    void fail_with(std::string error);
    // The user choosing a menu entry, or acting on the icon (call on the loop thread).
    void select(const std::string& item_id);
    void icon_event(const shell::TrayIconEvent& event);

  private:
    std::string failure() const;

    Output* output_;
    mutable std::mutex mutex_;
    std::string failure_;
    bool created_ = false;
    shell::TrayOptions options_;
    std::vector<std::shared_ptr<shell::MenuItem>> menu_;
};

class SimAutostart final : public shell::Autostart {
  public:
    explicit SimAutostart(Output* output) : output_(output) {}
    std::expected<bool, std::string> is_enabled() override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;
    // Makes the next calls fail with this text (empty: succeed again).
    void fail_with(std::string error);
    // Makes only switching on or off fail, while the state still reads (empty: succeed again).
    void fail_switch_with(std::string error);
    // The state before the program starts (the user's earlier choice).
    void preset(bool enabled);

  private:
    std::expected<void, std::string> change(bool enabled);
    Output* output_;
    std::mutex mutex_;
    bool enabled_ = false;
    std::string failure_;
    std::string switch_failure_;
};

class SimDeepLinks final : public shell::DeepLinks {
  public:
    SimDeepLinks(Output* output, std::vector<std::string> start_urls)
        : output_(output), start_urls_(std::move(start_urls)) {}
    std::expected<void, std::string> register_schemes(const std::vector<std::string>& schemes) override;
    std::expected<std::vector<std::string>, std::string> start_urls() override { return start_urls_; }
    void on_new_url(Listener listener) override;
    // Raises the new-URL event as the facility would (call on the loop thread).
    void raise(const std::vector<std::string>& urls);
    // A later launch's arguments, seen before the single-instance callback: a launch whose one
    // argument is a link of a registered scheme raises it.
    void second_launch(const std::vector<std::string>& args);

  private:
    Output* output_;
    std::vector<std::string> start_urls_;
    std::mutex mutex_;
    std::vector<std::string> schemes_;
    std::vector<Listener> listeners_;
};

class SimSingleInstance final : public shell::SingleInstance {
  public:
    void on_second_instance(Handler handler) override;
    // A later launch handing over its arguments (call on the loop thread).
    void second_launch(const std::vector<std::string>& args, const std::string& cwd);

  private:
    std::mutex mutex_;
    Handler handler_;
};

class SimOpener final : public shell::Opener {
  public:
    explicit SimOpener(Output* output) : output_(output) {}
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
    std::vector<std::string> opened() const;
    // Makes opening fail with this text (empty: succeed again).
    void fail_with(std::string error);

  private:
    Output* output_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::string failure_;
};

class SimWindowState final : public shell::WindowStateStore {
  public:
    explicit SimWindowState(Output* output) : output_(output) {}
    std::expected<void, std::string> save(std::uint32_t flags) override;
    int saves() const { return saves_; }

  private:
    Output* output_;
    std::atomic<int> saves_{0};
};

class SimNotifier final : public shell::Notifier {
  public:
    explicit SimNotifier(Output* output) : output_(output) {}
    std::expected<void, std::string> show(const shell::Toast& toast) override;
    std::expected<void, std::string> remove(const std::vector<std::string>& tags,
                                            const std::string& group) override;
    void on_activate(std::function<void(const std::string& link)> handler) override;
    // The user invoking a toast's body or action (call on the loop thread).
    void activate(const std::string& link);
    std::vector<shell::Toast> shown() const;
    void fail_with(std::string error);

  private:
    Output* output_;
    mutable std::mutex mutex_;
    std::vector<shell::Toast> shown_;
    std::string failure_;
    std::function<void(const std::string&)> handler_;
};

}  // namespace zm::sim

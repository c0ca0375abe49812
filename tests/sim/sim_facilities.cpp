#include "sim/sim_facilities.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/url.hpp"

namespace zm::sim {
namespace {

void report(Output* output, const OrderedJson& line) {
    if (output) output->line(dump(line));
}

OrderedJson entry_json(const shell::MenuEntry& e) {
    static constexpr const char* KINDS[] = {"item", "check", "separator"};
    OrderedJson j{
        {"id", e.id}, {"kind", KINDS[static_cast<int>(e.kind)]}, {"text", e.text}, {"enabled", e.enabled}};
    if (e.kind == shell::MenuEntry::Kind::check) j["checked"] = e.checked;
    return j;
}

}  // namespace

void SimControl::exit(int code) {
    code_ = code;
    report(output_, {{"ev", "exit"}, {"code", code}});
}

std::optional<int> SimControl::exit_code() const {
    const int code = code_;
    return code < 0 ? std::nullopt : std::optional(code);
}

void SimMenuItem::set_enabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        entry_.enabled = enabled;
    }
    report(output_, {{"ev", "tray_item"}, {"id", entry_.id}, {"enabled", enabled}});
}

void SimMenuItem::set_checked(bool checked) {
    {
        std::lock_guard lock(mutex_);
        entry_.checked = checked;
    }
    report(output_, {{"ev", "tray_item"}, {"id", entry_.id}, {"checked", checked}});
}

shell::MenuEntry SimMenuItem::state() const {
    std::lock_guard lock(mutex_);
    return entry_;
}

std::expected<std::shared_ptr<shell::MenuItem>, std::string> SimTray::create_item(
    const shell::MenuEntry& entry) {
    if (auto failure = this->failure(); !failure.empty()) return std::unexpected(failure);
    return std::make_shared<SimMenuItem>(entry, output_);
}

std::expected<void, std::string> SimTray::create(const shell::TrayOptions& options,
                                                 std::vector<std::shared_ptr<shell::MenuItem>> menu) {
    if (auto failure = this->failure(); !failure.empty()) return std::unexpected(failure);
    OrderedJson items = OrderedJson::array();
    for (const auto& item : menu) items.push_back(entry_json(static_cast<SimMenuItem&>(*item).state()));
    {
        std::lock_guard lock(mutex_);
        created_ = true;
        options_ = options;
        menu_ = std::move(menu);
    }
    report(output_, {{"ev", "tray"},
                     {"id", options.id},
                     {"tooltip", options.tooltip},
                     {"icon", options.icon.has_value()},
                     {"menu_on_left_click", options.menu_on_left_click},
                     {"menu", items}});
    return {};
}

bool SimTray::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::vector<std::shared_ptr<shell::MenuItem>> SimTray::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

void SimTray::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::string SimTray::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void SimTray::select(const std::string& item_id) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = options_.on_menu;
    }
    if (handler) handler(item_id);
}

void SimTray::icon_event(const shell::TrayIconEvent& event) {
    std::function<void(const shell::TrayIconEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = options_.on_icon;
    }
    if (handler) handler(event);
}

std::expected<bool, std::string> SimAutostart::is_enabled() {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return std::unexpected(failure_);
    return enabled_;
}

std::expected<void, std::string> SimAutostart::enable() {
    return change(true);
}
std::expected<void, std::string> SimAutostart::disable() {
    return change(false);
}

std::expected<void, std::string> SimAutostart::change(bool enabled) {
    std::unique_lock lock(mutex_);
    const std::string failure = failure_.empty() ? switch_failure_ : failure_;
    if (failure.empty()) enabled_ = enabled;
    lock.unlock();
    OrderedJson line{{"ev", "autostart"}, {"enable", enabled}, {"ok", failure.empty()}};
    report(output_, line);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

void SimAutostart::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void SimAutostart::fail_switch_with(std::string error) {
    std::lock_guard lock(mutex_);
    switch_failure_ = std::move(error);
}

void SimAutostart::preset(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

std::expected<void, std::string> SimDeepLinks::register_schemes(const std::vector<std::string>& schemes) {
    {
        std::lock_guard lock(mutex_);
        schemes_ = schemes;
    }
    report(output_, {{"ev", "register_schemes"}, {"schemes", schemes}});
    return {};
}

void SimDeepLinks::second_launch(const std::vector<std::string>& args) {
    if (args.size() != 2) return;
    const std::size_t colon = args[1].find(':');
    if (colon == std::string::npos) return;
    const std::string scheme = ascii_lower(std::string_view(args[1]).substr(0, colon));
    {
        std::lock_guard lock(mutex_);
        if (std::ranges::find(schemes_, scheme) == schemes_.end()) return;
    }
    raise({args[1]});
}

void SimDeepLinks::on_new_url(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void SimDeepLinks::raise(const std::vector<std::string>& urls) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(urls);
}

void SimSingleInstance::on_second_instance(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void SimSingleInstance::second_launch(const std::vector<std::string>& args, const std::string& cwd) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(args, cwd);
}

std::expected<void, std::string> SimOpener::open_url(const std::string& url) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = failure_;
        if (failure.empty()) opened_.push_back(url);
    }
    OrderedJson line{{"ev", "open_url"}, {"url", url}};
    if (!failure.empty()) line["error"] = failure;
    report(output_, line);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

void SimOpener::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::expected<void, std::string> SimOpener::reveal(const std::filesystem::path& path) {
    report(output_, {{"ev", "reveal"}, {"path", path.string()}});
    return {};
}

std::vector<std::string> SimOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::expected<void, std::string> SimWindowState::save(std::uint32_t flags) {
    ++saves_;
    report(output_, {{"ev", "window_state_save"}, {"flags", flags}});
    return {};
}

std::expected<void, std::string> SimNotifier::show(const shell::Toast& toast) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = failure_;
        if (failure.empty()) shown_.push_back(toast);
    }
    OrderedJson line{{"ev", "toast"}, {"document", toast.document}};
    if (toast.tag) line["tag"] = *toast.tag;
    if (!failure.empty()) line["error"] = failure;
    report(output_, line);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

std::expected<void, std::string> SimNotifier::remove(const std::vector<std::string>& tags,
                                                     const std::string& group) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = failure_;
    }
    OrderedJson line{{"ev", "toast_remove"}, {"tags", tags}, {"group", group}};
    if (!failure.empty()) line["error"] = failure;
    report(output_, line);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

void SimNotifier::on_activate(std::function<void(const std::string& link)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void SimNotifier::activate(const std::string& link) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(link);
}

std::vector<shell::Toast> SimNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void SimNotifier::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

}  // namespace zm::sim

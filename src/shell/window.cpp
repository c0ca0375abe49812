#include "shell/window.hpp"

#include "base/url.hpp"

namespace zm::shell {

std::expected<std::shared_ptr<Window>, std::string> WindowRegistry::create(const WindowOptions& options) {
    {
        std::lock_guard lock(mutex_);
        if (windows_.contains(options.label))
            return std::unexpected("a window with label `" + options.label + "` already exists");
    }
    auto window = backend_.create(options);
    if (!window) return window;
    std::lock_guard lock(mutex_);
    windows_[options.label] = *window;
    return window;
}

std::shared_ptr<Window> WindowRegistry::find(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void WindowRegistry::remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

std::vector<std::string> WindowRegistry::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

bool is_local_page_url(std::string_view url, std::string_view local_origin) {
    const auto parsed = parse_web_url(url);
    if (!parsed || parsed->host().empty()) return false;
    return web_origin(*parsed) == ascii_lower(local_origin);
}

}  // namespace zm::shell

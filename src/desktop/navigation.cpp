#include "desktop/navigation.hpp"

#include <chrono>

#include "base/url.hpp"
#include "config/build_settings.hpp"
#include "desktop/shared.hpp"
#include "desktop/site.hpp"

namespace zm::desktop {
namespace {

constexpr auto REPEAT_WINDOW = std::chrono::seconds(10);

}  // namespace

bool on_main_navigation(App& app, const Url& url) {
    if (is_site_url(url)) return true;
    if (url.scheme() == "about") return url.href() == "about:blank";
    if (url.scheme() == "blob") return url.href().starts_with("blob:" + std::string(config::SITE) + "/");
    open_external_url(app, url);
    return false;
}

void open_external_url(App& app, const Url& url) {
    const std::string& scheme = url.scheme();
    if (scheme != "https" && scheme != "http" && scheme != "mailto") return;
    const std::string& text = url.href();
    const auto now = app.clock().monotonic_now();
    // Read and replaced under one lock, so two clicks racing on the same link open it once.
    const bool repeated =
        app.state<Shared>().last_external_open.with([&](std::optional<Shared::Stamped>& last) {
            if (last && last->first == text && now - last->second < REPEAT_WINDOW) return true;
            last = Shared::Stamped{text, now};
            return false;
        });
    if (repeated) return;
    (void)app.shell().opener.open_url(text);
}

void on_main_new_window(App& app, const Url& url) {
    if (is_site_url(url) && url.path().starts_with("/__/")) return;
    open_external_url(app, url);
}

}  // namespace zm::desktop

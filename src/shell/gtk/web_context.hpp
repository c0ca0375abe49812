#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "config/asset_table.hpp"
#include "shell/call.hpp"
#include "shell/event_loop.hpp"
#include "shell/window.hpp"

namespace zm::shell::gtk {

// The one web context of the process: where pages keep their data, the scheme of the local
// pages and the scheme of the command bridge.
class WebContext {
  public:
    struct Hooks {
        // The label of the window whose web view made a request; nullopt for a stranger.
        std::function<std::optional<std::string>(WebKitWebView*)> label_of;
        // The window's own answer for a local path, before the asset table.
        std::function<std::optional<LocalResource>(WebKitWebView*, const std::string& path)> resource;
    };

    // `storage` holds the pages' cookies and site data; unset keeps them in memory only.
    WebContext(EventLoop& loop, const std::optional<std::filesystem::path>& storage);
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return context_; }
    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void set_assets(const config::AssetTable* assets) { assets_ = assets; }
    // Where each page call goes, on the loop thread (the command bridge).
    void set_call_sink(std::function<void(Call)> sink) { sink_ = std::move(sink); }

    // A user-content manager that carries the page API into the top frame.
    WebKitUserContentManager* new_content_manager() const;

  private:
    static void on_local_request(WebKitURISchemeRequest* request, void* self);
    static void on_bridge_request(WebKitURISchemeRequest* request, void* self);
    void serve_local(WebKitURISchemeRequest* request);
    void serve_bridge(WebKitURISchemeRequest* request);
    void trust_test_certificate();

    EventLoop& loop_;
    WebKitWebContext* context_ = nullptr;
    Hooks hooks_;
    const config::AssetTable* assets_ = nullptr;
    std::function<void(Call)> sink_;
};

}  // namespace zm::shell::gtk

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "config/asset_table.hpp"
#include "shell/call.hpp"
#include "shell/event_loop.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/shared_memory_replies.hpp"
#include "shell/gtk/web_downloads.hpp"
#include "shell/window.hpp"

namespace zm::shell::gtk {

class PendingReply;

// The one web context of the process: where pages keep their data, the scheme of the local
// pages and the scheme of the command bridge.
class WebContext {
public:
    struct Hooks {
        // The label of the window whose web view made a request; nullopt for a stranger.
        std::function<std::optional<std::string>(WebKitWebView*)> label_of;
        // The window's own answer for a local path, before the asset table.
        std::function<std::optional<LocalResource>(WebKitWebView*, const std::string& path)> resource;
        // Whether a download that the page at `initiator` started in the web view may save a file.
        WebDownloads::Judge may_download;
    };

    // `storage` holds the pages' cookies and site data; unset keeps them in memory only.
    WebContext(EventLoop& loop, const std::optional<std::filesystem::path>& storage);
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return context_; }
    void set_hooks(Hooks hooks) {
        hooks_ = std::move(hooks);
        downloads_.set_judge(hooks_.may_download);
    }
    void set_assets(const config::AssetTable* assets) { assets_ = assets; }
    // Where each page call goes, on the loop thread (the command bridge).
    void set_call_sink(std::function<void(Call)> sink) { sink_ = std::move(sink); }
    // Asked before a call's body is read: the refusal text when that page of that window may
    // not call the command at all.
    using CallGate = std::function<std::optional<std::string>(
        const std::string& command, const std::string& window_label, const PageOrigin& origin)>;
    void set_call_gate(CallGate gate) { gate_ = std::move(gate); }

    // Loads the program's extension from `folder` into the engine's web processes. Main-frame
    // loads then leave for the network only towards `main_frame_origins`: the extension stops
    // any other before it is sent and tells the web view, whose window decides it as a
    // navigation. Byte replies then reach pages through shared memory, and a page call is
    // checked against the document that made it (a call no top-frame page API made names none
    // and is refused). Called before any web view exists.
    void load_web_extension(const std::filesystem::path& folder,
                            const std::vector<std::string>& main_frame_origins);

    // A user-content manager that carries the page API into the top frame.
    WebKitUserContentManager* new_content_manager() const;
    // Takes the calls that `view`'s page sends as messages through the extension (small ones),
    // checked and delivered like those that come through the scheme.
    void carry_calls(WebKitWebView* view) const;

private:
    static void on_local_request(WebKitURISchemeRequest* request, void* self);
    static void on_bridge_request(WebKitURISchemeRequest* request, void* self);
    void serve_local(WebKitURISchemeRequest* request);
    void serve_bridge(WebKitURISchemeRequest* request);
    static gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    void serve_message(WebKitWebView* view, WebKitUserMessage* message);
    // Why that page of that window may not call `command`; nullopt when it may.
    std::optional<std::string> refusal(const std::string& command, const std::string& label,
                                       const PageOrigin& origin) const;
    void deliver(BridgeTarget target, std::string_view body, std::string label, PageOrigin origin,
                 std::shared_ptr<PendingReply> pending) const;
    void trust_test_certificate();

    EventLoop& loop_;
    WebKitWebContext* context_ = nullptr;
    WebDownloads downloads_;
    Hooks hooks_;
    const config::AssetTable* assets_ = nullptr;
    std::function<void(Call)> sink_;
    CallGate gate_;
    bool callers_named_ = false;
    // Owned here so that replies still on their way can reach it after their request is done.
    std::shared_ptr<SharedMemoryReplies> slot_replies_ = std::make_shared<SharedMemoryReplies>();
};

// The module's file name in that folder.
inline constexpr const char* WEB_EXTENSION_FILE = "zolmar-web-extension.so";

// The folder of the program's web-process extension: lib/zolmar-desktop/web-extensions beside the
// folder of the running program.
std::filesystem::path web_extension_folder();

}  // namespace zm::shell::gtk

#include "shell/gtk/web_extension/caller_passes.hpp"

#include <sys/random.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/web_extension/bridge_address.hpp"

namespace zm::shell::gtk {
namespace {

// Passes not yet spent; a page API spends each at once, so only a page whose calls never
// leave (a request the engine refused) lets them pile up, and the oldest then go.
constexpr std::size_t MAX_WAITING_PASSES = 256;

struct WaitingPasses {
    std::deque<std::pair<std::string, std::string>> passes;  // pass, the document's URL
};

WaitingPasses& waiting_passes(WebKitWebPage* page) {
    constexpr const char* KEY = "zm-caller-passes";
    auto* waiting = static_cast<WaitingPasses*>(g_object_get_data(G_OBJECT(page), KEY));
    if (!waiting) {
        waiting = new WaitingPasses;
        g_object_set_data_full(G_OBJECT(page), KEY, waiting,
                               [](gpointer p) { delete static_cast<WaitingPasses*>(p); });
    }
    return *waiting;
}

// 128 random bits: another document of the page cannot guess a pass still waiting.
std::optional<std::string> new_pass() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string pass;
    for (const unsigned char b : bytes) {
        pass += HEX[b >> 4];
        pass += HEX[b & 15];
    }
    return pass;
}

// The frame whose document got the function, and its page; neither kept alive by it.
struct FrameRef {
    FrameRef(WebKitWebPage* page, WebKitFrame* frame) {
        g_weak_ref_init(&page_ref, page);
        g_weak_ref_init(&frame_ref, frame);
    }
    ~FrameRef() {
        g_weak_ref_clear(&page_ref);
        g_weak_ref_clear(&frame_ref);
    }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    GWeakRef page_ref;
    GWeakRef frame_ref;
};

// An empty text when no pass can be issued: the call then names no caller and is refused.
char* issue_pass(gpointer data) {
    auto& ref = *static_cast<FrameRef*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref.page_ref));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref.frame_ref));
    std::string issued;
    const char* document = frame ? webkit_frame_get_uri(frame) : nullptr;
    if (page && document) {
        if (auto pass = new_pass()) {
            auto& waiting = waiting_passes(page).passes;
            if (waiting.size() >= MAX_WAITING_PASSES) waiting.pop_front();
            waiting.emplace_back(*pass, document);
            issued = std::move(*pass);
        }
    }
    if (frame) g_object_unref(frame);
    if (page) g_object_unref(page);
    return g_strdup(issued.c_str());
}

std::optional<std::string> spend_pass(WebKitWebPage* page, const std::string& pass) {
    auto& waiting = waiting_passes(page).passes;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->first != pass) continue;
        std::string document = std::move(it->second);
        waiting.erase(it);
        return document;
    }
    return std::nullopt;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the top frame has the page API; a call from any other document names no caller.
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, CALLER_PASS_FUNCTION, G_CALLBACK(&issue_pass), new FrameRef(page, frame),
        [](gpointer p) { delete static_cast<FrameRef*>(p); }, G_TYPE_STRING, 0);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, CALLER_PASS_FUNCTION, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

void offer_caller_passes() {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&on_window_object_cleared), nullptr);
}

void stamp_bridge_request(WebKitWebPage* page, WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || !is_bridge_address(uri)) return;
    const BridgeQuery query = read_bridge_query(uri);
    const auto caller = query.pass ? spend_pass(page, *query.pass) : std::nullopt;
    webkit_uri_request_set_uri(request, stamped_bridge_address(uri, caller).c_str());
}

}  // namespace zm::shell::gtk

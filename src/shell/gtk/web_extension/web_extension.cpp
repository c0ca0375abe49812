// Loaded by the engine into each of its web processes, where a page's requests are made. The
// program hands it, at start, the origins its main frames may be loaded from. It also names the
// calling document on each page call and carries byte replies from the program's shared memory
// into pages.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/web_extension/navigation_gate.hpp"
#include "shell/gtk/web_extension/page_calls.hpp"
#include "shell/gtk/web_extension/reply_taker.hpp"

namespace {

using zm::shell::gtk::main_frame_request_may_leave;

struct Extension {
    std::vector<std::string> main_frame_origins;
};

bool is_main_frame_load(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
    const char* page_uri = webkit_web_page_get_uri(page);
    const char* target = webkit_uri_request_get_uri(request);
    if (!page_uri || !target) return false;
    const auto text = [](const char* value) {
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    return zm::shell::gtk::is_main_frame_request(
        target, text(redirected ? webkit_uri_response_get_uri(redirected) : nullptr), page_uri,
        text(headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr));
}

// Decided before a byte leaves: a refused main-frame load is pointed at an address nothing
// handles, so it fails at once and the page stays (a cancelled main resource would leave the
// view without a page). The window is told the real address, to decide it as it decides any
// navigation: the browser, or nothing.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                         gpointer data) {
    const auto& extension = *static_cast<const Extension*>(data);
    zm::shell::gtk::stamp_bridge_request(page, request);
    if (!is_main_frame_load(page, request, redirected)) return FALSE;
    const std::string target = webkit_uri_request_get_uri(request);
    if (main_frame_request_may_leave(target, extension.main_frame_origins)) return FALSE;
    webkit_uri_request_set_uri(request, zm::shell::gtk::REFUSED_LOAD_URL);
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(zm::shell::gtk::MAIN_FRAME_REFUSED_MESSAGE,
                                                                 g_variant_new_string(target.c_str())),
                                         nullptr, nullptr, nullptr);
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* web_extension, const GVariant* user_data) {
    // Lives as long as the web process.
    auto* extension = new Extension;
    auto* data = const_cast<GVariant*>(user_data);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("as"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, data);
        const char* origin = nullptr;
        while (g_variant_iter_next(&iter, "&s", &origin)) extension->main_frame_origins.emplace_back(origin);
    }
    g_signal_connect(web_extension, "page-created", G_CALLBACK(on_page_created), extension);
    zm::shell::gtk::offer_reply_taking();
    zm::shell::gtk::offer_page_calls();
}

#include "shell/gtk/web_extension/shown_document.hpp"

namespace zm::shell::gtk {
namespace {

// A world of the extension's own: page scripts cannot reach into it, so the DOM it reads is the
// engine's, not whatever a page redefined in its own world.
WebKitScriptWorld* reading_world() {
    static WebKitScriptWorld* const world = webkit_script_world_new_with_name("zolmar-shown-document");
    return world;
}

}  // namespace

std::optional<std::string> shown_document_url(WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, reading_world());
    JSCValue* url = jsc_context_evaluate(context, "document.URL", -1);
    std::optional<std::string> document;
    if (url && jsc_value_is_string(url)) {
        char* text = jsc_value_to_string(url);
        document = text;
        g_free(text);
    }
    if (url) g_object_unref(url);
    g_object_unref(context);
    return document;
}

}  // namespace zm::shell::gtk

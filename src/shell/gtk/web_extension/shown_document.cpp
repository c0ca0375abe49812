#include "shell/gtk/web_extension/shown_document.hpp"

#include "shell/gtk/web_extension/navigation_gate.hpp"

namespace zm::shell::gtk {
namespace {

// A world of the extension's own: page scripts cannot reach into it, so the DOM it reads is the
// engine's, not whatever a page redefined in its own world.
WebKitScriptWorld* reading_world() {
    static WebKitScriptWorld* const world = webkit_script_world_new_with_name("zolmar-shown-document");
    return world;
}

std::optional<std::string> read_text(JSCContext* context, const char* expression) {
    JSCValue* value = jsc_context_evaluate(context, expression, -1);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    if (value) g_object_unref(value);
    return text;
}

}  // namespace

std::optional<std::string> shown_document_url(WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, reading_world());
    auto document = read_text(context, "document.URL");
    // The engine's serialisation of the document's own origin: "null" when it has none.
    const auto origin = read_text(context, "self.origin");
    g_object_unref(context);
    if (!document || !origin || *origin != url_origin(*document)) return std::nullopt;
    return document;
}

}  // namespace zm::shell::gtk

// The web-process half of the bare programs the benchmarks hold the page API to: the least a page
// can do to get native bytes through shared memory (byte_reply_bench.cpp), or a text to the view
// and back (page_call_bench.cpp). `__bareTake(resolve, reject)` asks the view for a buffer; the
// answer names a slot of the view's memfd ring (with its descriptor) and the size; the bytes are
// copied once into an ArrayBuffer the engine allocates. Nothing else: no command layer, no ids, no
// checks beyond what keeps this process safe. `__bareSay(text, resolve)` carries a text to the
// view in one user message and resolves with the text of its reply.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr std::size_t SLOTS = 4;

struct Mapped {
    void* data = nullptr;
    std::size_t size = 0;
};
std::array<Mapped, SLOTS> g_mapped;

struct Take {
    JSCValue* resolve;
    JSCValue* reject;
};

void fail(Take* take, const char* why) {
    g_object_unref(jsc_value_function_call(take->reject, G_TYPE_STRING, why, G_TYPE_NONE));
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* take = static_cast<Take*>(data);
    WebKitUserMessage* answer =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* parameters = answer ? webkit_user_message_get_parameters(answer) : nullptr;
    GUnixFDList* fds = answer ? webkit_user_message_get_fd_list(answer) : nullptr;
    guint32 slot = 0;
    guint64 size = 0;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ut)")))
        g_variant_get(parameters, "(ut)", &slot, &size);
    Mapped* mapped = slot < SLOTS ? &g_mapped[slot] : nullptr;
    if (mapped && fds && g_unix_fd_list_get_length(fds) == 1 && (!mapped->data || mapped->size < size)) {
        // A slot is mapped once, or again when it grew.
        if (mapped->data) munmap(mapped->data, mapped->size);
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        void* data = fd >= 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (fd >= 0) close(fd);
        *mapped = data == MAP_FAILED ? Mapped{} : Mapped{data, size};
    }
    if (!mapped || !mapped->data || mapped->size < size) {
        fail(take, "no buffer");
    } else {
        JSCContext* context = jsc_value_get_context(take->resolve);
        JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
        std::memcpy(jsc_value_typed_array_get_data(array, nullptr), mapped->data, size);
        JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
        g_object_unref(jsc_value_function_call(take->resolve, JSC_TYPE_VALUE, buffer, G_TYPE_NONE));
        g_object_unref(buffer);
        g_object_unref(array);
    }
    if (answer) g_object_unref(answer);
    g_object_unref(take->resolve);
    g_object_unref(take->reject);
    delete take;
}

void take(JSCValue* resolve, JSCValue* reject, gpointer page) {
    auto* pending = new Take{static_cast<JSCValue*>(g_object_ref(resolve)), static_cast<JSCValue*>(g_object_ref(reject))};
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), webkit_user_message_new("take", nullptr), nullptr,
                                         &on_answer, pending);
}

void on_said(GObject* source, GAsyncResult* result, gpointer data) {
    auto* resolve = static_cast<JSCValue*>(data);
    WebKitUserMessage* answer =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* parameters = answer ? webkit_user_message_get_parameters(answer) : nullptr;
    const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(parameters, nullptr)
                           : "";
    g_object_unref(jsc_value_function_call(resolve, G_TYPE_STRING, text, G_TYPE_NONE));
    if (answer) g_object_unref(answer);
    g_object_unref(resolve);
}

void say(const char* text, JSCValue* resolve, gpointer page) {
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page),
                                         webkit_user_message_new("say", g_variant_new_string(text ? text : "")),
                                         nullptr, &on_said, g_object_ref(resolve));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    // The bench's one page lives as long as this process: the page needs no weak reference.
    JSCValue* function = jsc_value_new_function(context, "__bareTake", G_CALLBACK(&take), page, nullptr, G_TYPE_NONE,
                                                2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "__bareTake", function);
    g_object_unref(function);
    function = jsc_value_new_function(context, "__bareSay", G_CALLBACK(&say), page, nullptr, G_TYPE_NONE, 2,
                                      G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "__bareSay", function);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&on_window_object_cleared), nullptr);
}

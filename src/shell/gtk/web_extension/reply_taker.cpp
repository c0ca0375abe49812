#include "shell/gtk/web_extension/reply_taker.hpp"

#include <unistd.h>

#include <array>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/web_extension/navigation_gate.hpp"
#include "shell/gtk/web_extension/object_refs.hpp"
#include "shell/gtk/web_extension/reply_messages.hpp"
#include "shell/gtk/web_extension/shared_memory.hpp"
#include "shell/gtk/web_extension/shown_document.hpp"

namespace zm::shell::gtk {
namespace {

// The slots of one page mapped here, kept while their serial stays the same, so a slot's pages
// are mapped once rather than for each reply.
struct MappedSlots {
    struct Slot {
        std::uint64_t serial = 0;
        std::optional<SharedMemory> memory;
    };
    std::array<Slot, REPLY_SLOT_COUNT> slots;
};

MappedSlots& mapped_slots(WebKitWebPage* page) {
    return attached<MappedSlots>(page, "zm-mapped-reply-slots");
}

// One take on its way: the reply's id and the page's promise.
struct Take {
    Take(std::string id, JSCValue* resolve, JSCValue* reject)
        : id(std::move(id)),
          resolve(static_cast<JSCValue*>(g_object_ref(resolve))),
          reject(static_cast<JSCValue*>(g_object_ref(reject))) {}
    ~Take() {
        g_object_unref(resolve);
        g_object_unref(reject);
    }
    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    void fail(const std::string& why) {
        g_object_unref(jsc_value_function_call(reject, G_TYPE_STRING, why.c_str(), G_TYPE_NONE));
    }

    std::string id;
    JSCValue* resolve;
    JSCValue* reject;
};

}  // namespace

std::expected<JSCValue*, std::string> copy_lent_reply(WebKitWebPage* page, JSCContext* context,
                                                      const LentReply& lent, GUnixFDList* fds) {
    if (lent.slot >= REPLY_SLOT_COUNT || !fds || g_unix_fd_list_get_length(fds) != 1)
        return std::unexpected(std::string("a malformed reply slot"));
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate, ours to close
    if (fd < 0) return std::unexpected(std::string("the reply slot's memory did not arrive"));
    auto& slot = mapped_slots(page).slots[lent.slot];
    if (slot.memory && slot.serial == lent.serial) {
        close(fd);
    } else {
        slot.memory.reset();
        auto memory = SharedMemory::map_for_reading(fd, static_cast<std::size_t>(lent.size));
        if (!memory) return std::unexpected(memory.error());
        slot = {lent.serial, std::move(*memory)};
    }
    if (lent.size > slot.memory->size())
        return std::unexpected(std::string("shared memory smaller than its reply"));
    return new_array_buffer(context, slot.memory->bytes().first(static_cast<std::size_t>(lent.size)));
}

std::expected<JSCValue*, std::string> new_array_buffer(JSCContext* context,
                                                       std::span<const std::uint8_t> bytes) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes.size());
    if (!array || !jsc_value_is_typed_array(array)) {
        if (array) g_object_unref(array);
        jsc_context_clear_exception(context);
        return std::unexpected(std::string("no memory for the reply"));
    }
    if (!bytes.empty())
        std::memcpy(jsc_value_typed_array_get_data(array, nullptr), bytes.data(), bytes.size());
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
}

void send_returned(WebKitWebPage* page, std::uint32_t slot, const std::string& id, bool copied,
                   GAsyncReadyCallback answered, gpointer data) {
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(REPLY_RETURNED_MESSAGE, g_variant_new("(usb)", slot, id.c_str(), copied)),
        nullptr, answered, data);
}

namespace {

void on_lent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Take> take(static_cast<Take*>(data));
    auto* page = WEBKIT_WEB_PAGE(source);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error);
    if (!reply) {
        take->fail(std::string("the reply could not be taken: ") + error->message);
        g_error_free(error);
        return;
    }
    const std::string_view name = webkit_user_message_get_name(reply);
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (name != REPLY_LENT_MESSAGE) {
        const bool text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING);
        take->fail(text ? g_variant_get_string(parameters, nullptr) : "the reply could not be taken");
        g_object_unref(reply);
        return;
    }
    GVariant* lease = webkit_user_message_get_parameters(reply);
    LentReply lent;
    std::expected<JSCValue*, std::string> buffer = std::unexpected(std::string("a malformed reply slot"));
    if (lease && g_variant_is_of_type(lease, G_VARIANT_TYPE("(utt)"))) {
        guint64 serial = 0, size = 0;
        g_variant_get(lease, "(utt)", &lent.slot, &serial, &size);
        lent.serial = serial;
        lent.size = size;
        buffer = copy_lent_reply(page, jsc_value_get_context(take->resolve), lent,
                                 webkit_user_message_get_fd_list(reply));
    }
    g_object_unref(reply);
    const std::uint32_t slot = lent.slot;
    if (buffer) {
        send_returned(page, slot, take->id, true, nullptr, nullptr);
        g_object_unref(jsc_value_function_call(take->resolve, JSC_TYPE_VALUE, *buffer, G_TYPE_NONE));
        g_object_unref(*buffer);
        return;
    }
    // The page reads the bytes back through the bridge once the program knows they were not copied.
    send_returned(
        page, slot, take->id, false,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Take> take(static_cast<Take*>(data));
            if (auto* ack =
                    webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr))
                g_object_unref(ack);
            take->fail("the reply could not be copied");
        },
        take.release());
}

void take_reply(const char* id, JSCValue* resolve, JSCValue* reject, gpointer data) {
    if (!id || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    auto take = std::make_unique<Take>(id, resolve, reject);
    auto& ref = *static_cast<FrameRef*>(data);
    WebKitWebPage* page = ref.page.get();
    if (!page) return take->fail("the page is gone");
    // The document on screen names its origin as the bridge saw it on the call; the page's own
    // address may already be that of a load the window went on to refuse.
    std::optional<std::string> document;
    if (WebKitFrame* frame = ref.frame.get()) {
        document = shown_document_url(frame);
        g_object_unref(frame);
    }
    const std::string origin = url_origin(document ? *document : "");
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(TAKE_REPLY_MESSAGE, g_variant_new("(ss)", id, origin.c_str())), nullptr,
        &on_lent, take.release());
    g_object_unref(page);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the top frame, where the page API lives, gets it.
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, TAKE_REPLY_FUNCTION, G_CALLBACK(&take_reply), new FrameRef(page, frame),
        [](gpointer p) { delete static_cast<FrameRef*>(p); }, G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, TAKE_REPLY_FUNCTION, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

void offer_reply_taking() {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&on_window_object_cleared), nullptr);
}

}  // namespace zm::shell::gtk

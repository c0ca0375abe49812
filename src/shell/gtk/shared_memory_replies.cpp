#include "shell/gtk/shared_memory_replies.hpp"

#include <gio/gunixfdlist.h>

#include "shell/gtk/web_extension/call_messages.hpp"
#include "shell/gtk/web_extension/reply_messages.hpp"

namespace zm::shell::gtk {
namespace {

ReplySlots::Clock::time_point now() {
    return ReplySlots::Clock::now();
}

WebKitUserMessage* refusal(const std::string& why) {
    return webkit_user_message_new(REPLY_REFUSED_MESSAGE, g_variant_new_string(why.c_str()));
}

// The error text when the slot's descriptor cannot go with the message (out of descriptors).
// Without an id, the lease answers a take (REPLY_LENT_MESSAGE); with one, a call (CALL_LENT_MESSAGE).
std::expected<WebKitUserMessage*, std::string> lease_message(const ReplySlots::Lease& lease,
                                                             const char* id = nullptr) {
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* error = nullptr;
    if (g_unix_fd_list_append(fds, lease.fd, &error) < 0) {  // appends a duplicate
        g_object_unref(fds);
        std::string why = std::string("the reply's memory cannot be shared: ") + error->message;
        g_error_free(error);
        return std::unexpected(std::move(why));
    }
    const auto serial = static_cast<guint64>(lease.serial);
    const auto size = static_cast<guint64>(lease.size);
    WebKitUserMessage* message =
        id ? webkit_user_message_new_with_fd_list(CALL_LENT_MESSAGE,
                                                  g_variant_new("(sutt)", id, lease.slot, serial, size), fds)
           : webkit_user_message_new_with_fd_list(REPLY_LENT_MESSAGE,
                                                  g_variant_new("(utt)", lease.slot, serial, size), fds);
    g_object_unref(fds);
    return message;
}

}  // namespace

SharedMemoryReplies::~SharedMemoryReplies() {
    for (auto& [id, page] : pages_) {
        for (gulong handler : page->handlers) g_signal_handler_disconnect(page->view, handler);
        g_object_weak_unref(G_OBJECT(page->view), &SharedMemoryReplies::on_view_gone, page.get());
    }
}

std::uint64_t SharedMemoryReplies::follow(WebKitWebView* view) {
    const std::uint64_t id = webkit_web_view_get_page_id(view);
    if (pages_.contains(id)) return id;
    auto page =
        std::make_unique<Page>(Page{.owner = this, .id = id, .view = view, .handlers = {}, .slots = {}});
    page->handlers[0] = g_signal_connect(view, "user-message-received",
                                         G_CALLBACK(&SharedMemoryReplies::on_message), page.get());
    page->handlers[1] = g_signal_connect(view, "web-process-terminated",
                                         G_CALLBACK(&SharedMemoryReplies::on_process_gone), page.get());
    g_object_weak_ref(G_OBJECT(view), &SharedMemoryReplies::on_view_gone, page.get());
    pages_.emplace(id, std::move(page));
    return id;
}

std::optional<std::string> SharedMemoryReplies::put(std::uint64_t page, std::span<const std::uint8_t> bytes,
                                                    std::string origin) {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return std::nullopt;
    return found->second->slots.put(bytes, std::move(origin), now());
}

WebKitUserMessage* SharedMemoryReplies::lend_now(std::uint64_t page, std::span<const std::uint8_t> bytes,
                                                 const std::string& origin) {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return nullptr;
    ReplySlots& slots = found->second->slots;
    const auto id = slots.put(bytes, origin, now());
    if (!id) return nullptr;
    auto lease = slots.lend(*id, origin, now());
    auto lent = lease ? lease_message(*lease, id->c_str()) : std::unexpected(lease.error());
    if (lent) return *lent;
    // The bytes go in the answer instead; the slot is free again at once.
    if (lease) slots.returned(lease->slot, *id, false, now());
    (void)slots.read(*id, origin, now());
    return nullptr;
}

std::expected<Bytes, std::string> SharedMemoryReplies::read(WebKitWebView* view, std::string_view id,
                                                            std::string_view origin) {
    const auto found = view ? pages_.find(webkit_web_view_get_page_id(view)) : pages_.end();
    if (found == pages_.end() || found->second->view != view)
        return std::unexpected(std::string("the reply was already read or has expired"));
    return found->second->slots.read(id, origin, now());
}

gboolean SharedMemoryReplies::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto& page = *static_cast<Page*>(data);
    const std::string_view name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (name == TAKE_REPLY_MESSAGE) {
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
            webkit_user_message_send_reply(message, refusal("not a reply id"));
            return TRUE;
        }
        const char* id = nullptr;
        const char* origin = nullptr;
        g_variant_get(parameters, "(&s&s)", &id, &origin);
        auto lease = page.slots.lend(id, origin, now());
        if (!lease) {
            webkit_user_message_send_reply(message, refusal(lease.error()));
            return TRUE;
        }
        auto lent = lease_message(*lease);
        if (!lent) {
            // Handed back uncopied, so the page's read-back through the bridge still finds the bytes.
            page.slots.returned(lease->slot, id, false, now());
            webkit_user_message_send_reply(message, refusal(lent.error()));
            return TRUE;
        }
        webkit_user_message_send_reply(message, *lent);
        return TRUE;
    }
    if (name == REPLY_RETURNED_MESSAGE) {
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(usb)"))) return TRUE;
        guint32 slot = 0;
        const char* id = nullptr;
        gboolean copied = FALSE;
        g_variant_get(parameters, "(u&sb)", &slot, &id, &copied);
        page.slots.returned(slot, id, copied, now());
        // The web process waits for this before it reads the bytes back through the bridge.
        if (!copied)
            webkit_user_message_send_reply(message, webkit_user_message_new(REPLY_RETURNED_MESSAGE, nullptr));
        return TRUE;
    }
    return FALSE;
}

void SharedMemoryReplies::on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    // Its replies went with it; the next page starts with fresh slots.
    auto& page = *static_cast<Page*>(data);
    page.slots = ReplySlots();
}

void SharedMemoryReplies::on_view_gone(gpointer data, GObject*) {
    auto& page = *static_cast<Page*>(data);
    page.owner->pages_.erase(page.id);
}

}  // namespace zm::shell::gtk

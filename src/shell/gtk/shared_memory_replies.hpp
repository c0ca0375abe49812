#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <webkit2/webkit2.h>

#include "shell/gtk/reply_slots.hpp"

namespace zm::shell::gtk {

// Byte replies carried to pages through shared memory, for every web view whose page asked for
// them: the slots of each page, and the web process's messages that take and return them.
// Loop thread only.
class SharedMemoryReplies {
public:
    SharedMemoryReplies() = default;
    SharedMemoryReplies(const SharedMemoryReplies&) = delete;
    SharedMemoryReplies& operator=(const SharedMemoryReplies&) = delete;
    ~SharedMemoryReplies();

    // Follows the page of `view` from now on: its messages, its web process and its end.
    // Returns the page's id, under which its replies are put.
    std::uint64_t follow(WebKitWebView* view);
    // The one-shot id under which `bytes` wait for page `page`; nullopt when they must go the
    // ordinary way (the page is gone, or its slots have no room).
    std::optional<std::string> put(std::uint64_t page, std::span<const std::uint8_t> bytes,
                                   std::string origin);
    // `bytes` lent at once from the slots of page `page`, as the answer to a call that came as a
    // message (CALL_LENT_MESSAGE, a new message); nullptr when they must travel in the answer itself.
    WebKitUserMessage* lend_now(std::uint64_t page, std::span<const std::uint8_t> bytes,
                                const std::string& origin);
    // A waiting reply of `view`'s page read back through the bridge.
    std::expected<Bytes, std::string> read(WebKitWebView* view, std::string_view id, std::string_view origin);

private:
    struct Page {
        SharedMemoryReplies* owner;
        std::uint64_t id;
        WebKitWebView* view;
        gulong handlers[2];
        ReplySlots slots;
    };

    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer page);
    static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer page);
    static void on_view_gone(gpointer page, GObject* view);

    std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages_;
};

}  // namespace zm::shell::gtk

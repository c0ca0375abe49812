#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

namespace zm::shell::gtk {

// In the web process: gives each page's top frame the function that takes byte replies from
// shared memory (TAKE_REPLY_FUNCTION).
void offer_reply_taking();

// A reply the view lent from one of the page's slots.
struct LentReply {
    std::uint32_t slot = 0;
    std::uint64_t serial = 0;
    std::uint64_t size = 0;
};
// The lent reply's bytes in a new ArrayBuffer of `context`; `fds` holds the slot's memory, which
// stays mapped for the next reply of the same serial. The error text otherwise.
std::expected<JSCValue*, std::string> copy_lent_reply(WebKitWebPage* page, JSCContext* context,
                                                      const LentReply& lent, GUnixFDList* fds);
// Bytes in a new ArrayBuffer of `context` (a new reference), allocated by the page's engine.
std::expected<JSCValue*, std::string> new_array_buffer(JSCContext* context,
                                                       std::span<const std::uint8_t> bytes);
// Tells the view that a lent slot may be reused (REPLY_RETURNED_MESSAGE).
void send_returned(WebKitWebPage* page, std::uint32_t slot, const std::string& id, bool copied,
                   GAsyncReadyCallback answered, gpointer data);

}  // namespace zm::shell::gtk

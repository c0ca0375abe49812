#pragma once

namespace zm::shell::gtk {

// In the web process: gives each page's top frame the function that takes byte replies from
// shared memory (TAKE_REPLY_FUNCTION).
void offer_reply_taking();

}  // namespace zm::shell::gtk

#pragma once

#include <cstddef>

// How the program and its web-process extension pass a byte reply through shared memory. The
// bridge answers an accepted call with a one-shot id instead of the bytes; the page's top frame
// hands the id to the extension, which asks the web view for the reply and copies it out.
namespace zm::shell::gtk {

// The top frame's function, there only for the page API to pick up:
// `__zmTakeReply(id, resolve, reject)` settles with an ArrayBuffer of the reply's bytes.
inline constexpr const char* TAKE_REPLY_FUNCTION = "__zmTakeReply";

// Web process -> view, "(ss)": the reply's id and the top frame's origin. Answered with
// REPLY_LENT_MESSAGE or REPLY_REFUSED_MESSAGE.
inline constexpr const char* TAKE_REPLY_MESSAGE = "reply-take";
// "(utt)": the slot, its memory's serial number and the reply's size; the fd list holds the
// slot's memory, readable only. A serial seen before is memory already mapped.
inline constexpr const char* REPLY_LENT_MESSAGE = "reply-lent";
// "s": why the reply cannot be taken.
inline constexpr const char* REPLY_REFUSED_MESSAGE = "reply-refused";
// Web process -> view, "(usb)": the slot, the reply's id and whether it was copied. A slot is
// reused only after this; one not copied is answered, once the bytes wait to be read through
// the bridge instead.
inline constexpr const char* REPLY_RETURNED_MESSAGE = "reply-returned";

// Slots per page.
inline constexpr std::size_t REPLY_SLOT_COUNT = 4;

}  // namespace zm::shell::gtk

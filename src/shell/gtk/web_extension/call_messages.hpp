#pragma once

// How a small page call travels as one message with its reply, between the page API, the
// program's web-process extension and the web view: a round trip that a custom-scheme request
// (request, response and their IPC) cannot match.
namespace zm::shell::gtk {

// The top frame's function, there only for the page API to pick up:
// `__zmCall(command, argsJson, settle)` sends the call and runs `settle(kind, value)` once.
inline constexpr const char* CALL_FUNCTION = "__zmCall";
// The kinds `settle` is given, with its value.
enum class CallSettled : int {
    value = 0,  // the reply's JSON text
    bytes = 1,  // an ArrayBuffer
    error = 2,  // the error text
    read_back =
        3,  // a byte reply's id, whose bytes the web process could not copy: read them through the bridge
};

// Web process -> view, "(sss)": the command, the calling document's URL and the arguments' JSON
// text. Answered with one of the four below.
inline constexpr const char* PAGE_CALL_MESSAGE = "page-call";
// "s": the reply's JSON text.
inline constexpr const char* CALL_VALUE_MESSAGE = "call-value";
// "s": the error text.
inline constexpr const char* CALL_ERROR_MESSAGE = "call-error";
// "(sutt)" with the slot's memory as its one descriptor: a byte reply lent from the page's slots
// at once (its id, slot, serial, size); returned with REPLY_RETURNED_MESSAGE like a taken one.
inline constexpr const char* CALL_LENT_MESSAGE = "call-lent";
// "ay": a byte reply that found no slot, carried in the message itself.
inline constexpr const char* CALL_BYTES_MESSAGE = "call-bytes";

}  // namespace zm::shell::gtk

#pragma once

#include <span>
#include <string_view>

namespace zm::desktop {

// The kinds of JSON value an argument accepts.
enum class ArgKind {
    text,         // a string
    flag,         // true or false
    u32,          // a whole number that fits 32 unsigned bits
    u64,          // a whole number that fits 64 unsigned bits
    number,       // any number, as a double
    value,        // any JSON value, null included
    text_list,    // an array of strings
    record,       // an object, read by its owner's reader
    record_list,  // an array of such objects
};

struct ArgSpec {
    std::string_view key;  // lowerCamelCase JSON key
    ArgKind kind;
    bool optional = false;
    std::string_view record = {};  // the record type for record kinds
};

enum class Runs { sync, async };

// What the handler is given besides its arguments.
enum class Takes {
    app_and_window,  // the usual case
    app_only,        // relies on the permission table alone
    window_only,
    app_window_payload,  // the raw payload in place of named arguments
};

enum class ReplyForm { null, json, bytes };

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;  // in reading order
    Runs runs;
    std::string_view window;  // the only label the handler serves; empty for "any"
    Takes takes;
    ReplyForm reply;
};

// The 45 commands pages can call, in table order.
std::span<const CommandSpec> command_table();
// Exact match: same length, same bytes.
const CommandSpec* find_command(std::string_view name);

}  // namespace zm::desktop

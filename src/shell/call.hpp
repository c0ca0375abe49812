#pragma once

#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "config/page_origin.hpp"

namespace zm::shell {

using config::PageOrigin;

// What a page sends with a command: a JSON value, or raw bytes for bulk data.
using Payload = std::variant<Json, Bytes>;
// What a command answers: a JSON value, whose key order the command chose, or bytes.
using Reply = std::variant<OrderedJson, Bytes>;
// A reply, or the error text the page's promise is rejected with.
using Outcome = std::expected<Reply, std::string>;

// The one-shot reply channel of a page call. It can be moved to the thread that finishes the
// work; the first answer is delivered and any later one is a fault of the caller.
class Responder {
public:
    using Sink = std::move_only_function<void(Outcome)>;

    Responder() = default;
    explicit Responder(Sink sink) : sink_(std::move(sink)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;

    void send(Outcome outcome);
    void resolve(OrderedJson value) { send(Reply(std::move(value))); }
    void resolve(Bytes bytes) { send(Reply(std::move(bytes))); }
    void reject(std::string error) { send(std::unexpected(std::move(error))); }
    bool answered() const { return !sink_; }

private:
    Sink sink_;
};

// One command call from a page, as the web view delivers it.
struct Call {
    std::string command;
    Payload payload;
    std::string window_label;   // the window that hosts the calling page
    std::string webview_label;  // the calling web view (the same as the window's here)
    PageOrigin origin;          // as the engine attests it, never as the page claims it
    Responder responder;
};

}  // namespace zm::shell

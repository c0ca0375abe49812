#include "remote_screen/stream_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/url.hpp"
#include "remote_screen/stream_session.hpp"

namespace zm::remote_screen {
namespace {

// A client has this long from its accept to send its request head (and, with the token, its body),
// however it trickles the bytes.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(3);
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct SlotRelease {
    ConnectionSlots& slots;
    ConnectionSlots::Ticket& ticket;
    ~SlotRelease() { slots.release(ticket); }
};

// The request head is read before the deadline (the stream's expiry is a point in time that every
// read waits against, not a time per read); only then does the connection keep its slot. A body
// is read only for a request with the token, within what is left of the same time.
Task<void> answer_request(std::shared_ptr<StreamServerRun> run, beast::tcp_stream stream,
                          ConnectionSlots::Ticket& ticket, std::chrono::steady_clock::time_point deadline) {
    std::string buffer;
    stream.expires_at(deadline);
    auto [error, head_end] = co_await asio::async_read_until(
        stream, asio::dynamic_buffer(buffer, MAX_REQUEST_HEAD), "\r\n\r\n", use_tuple);
    if (error || !run->slots.keep(ticket)) co_return;
    auto request = parse_request_head(std::string_view(buffer).substr(0, head_end - 4));
    if (!request) co_return;

    if (request->upgrade && ascii_lower(*request->upgrade) == "websocket") {
        stream.expires_never();
        buffer.resize(head_end);
        co_await run_ws_stream_session(run, std::move(stream), std::move(buffer), std::move(*request));
        co_return;
    }
    const auto& origin = request->origin;
    if (!origin_allowed(origin))
        co_return co_await reply_and_close(stream, "403 Forbidden", "text/plain", origin, "forbidden");
    if (ascii_lower(request->method) == "options")
        co_return co_await reply_and_close(stream, "204 No Content", "text/plain", origin, "");
    const auto token = split_request_target(request->target, "token");
    if (!token || !token_equals(run->shared, *token))
        co_return co_await reply_and_close(stream, "401 Unauthorized", "text/plain", origin, "unauthorized");

    const std::size_t wanted = std::min(request->content_length, MAX_REQUEST_BODY);
    if (buffer.size() - head_end < wanted) {
        auto dynamic = asio::dynamic_buffer(buffer, head_end + wanted);
        co_await asio::async_read(stream, dynamic, asio::transfer_at_least(head_end + wanted - buffer.size()),
                                  use_tuple);
    }
    const std::string_view body = std::string_view(buffer).substr(head_end, wanted);
    stream.expires_never();

    const std::string_view path = std::string_view(request->target).substr(0, request->target.find('?'));
    if (request->method == "GET" && path == "/stream") {
        co_await run_http_stream_session(run, std::move(stream), origin, admit_viewer(run->shared));
        co_return;
    }
    if (request->method == "POST" && (path == "/config" || path == "/stop")) {
        if (path == "/stop") {
            stop_stream_server(run->shared);
        } else if (auto patch = read_stream_config_patch(body)) {
            apply_stream_config(run->shared, *patch);
        }
        co_return co_await reply_and_close(stream, "200 OK", "application/json", origin, R"({"ok":true})");
    }
    co_await reply_and_close(stream, "404 Not Found", "text/plain", origin, "not_found");
}

}  // namespace

void serve_stream_connection(const std::shared_ptr<StreamServerRun>& run, int fd,
                             ConnectionSlots::Ticket& ticket,
                             std::chrono::steady_clock::time_point accepted) {
    asio::io_context io;
    // Let go of after the loop has run and before it is destroyed, so an eviction never stops a
    // loop that is gone.
    const SlotRelease release{run->slots, ticket};
    asio::ip::tcp::socket socket(io);
    beast::error_code error;
    socket.assign(asio::ip::tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        return;
    }
    // Stopping the loop while the request is read ends the connection: the loop's end destroys
    // the reading coroutine and with it the socket.
    if (!run->slots.watch(ticket, [&io] { io.stop(); })) return;
    asio::co_spawn(
        io, answer_request(run, beast::tcp_stream(std::move(socket)), ticket, accepted + REQUEST_TIMEOUT),
        asio::detached);
    io.run();
}

}  // namespace zm::remote_screen

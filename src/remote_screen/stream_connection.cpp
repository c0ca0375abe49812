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

using namespace std::chrono_literals;
// A client has this long to send its request.
constexpr auto REQUEST_TIMEOUT = 3s;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

Task<void> answer_request(std::shared_ptr<StreamServerRun> run, beast::tcp_stream stream) {
    std::string buffer;
    stream.expires_after(REQUEST_TIMEOUT);
    auto [error, head_end] = co_await asio::async_read_until(
        stream, asio::dynamic_buffer(buffer, MAX_REQUEST_HEAD), "\r\n\r\n", use_tuple);
    if (error) co_return;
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

void serve_stream_connection(const std::shared_ptr<StreamServerRun>& run, int fd) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    beast::error_code error;
    socket.assign(asio::ip::tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        return;
    }
    asio::co_spawn(io, answer_request(run, beast::tcp_stream(std::move(socket))), asio::detached);
    io.run();
}

}  // namespace zm::remote_screen

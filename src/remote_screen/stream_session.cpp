#include "remote_screen/stream_session.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "remote/session.hpp"
#include "remote_screen/curtain.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/viewer_input.hpp"
#include "remote_screen/viewer_stream.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace websocket = beast::websocket;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// An unchanged or hidden screen is still told to the viewer this often.
constexpr auto KEEP_ALIVE = 500ms;
constexpr auto SECURE_PAUSE = 120ms;
constexpr auto HANDSHAKE_TIMEOUT = 3s;
constexpr std::string_view PROTOCOL_PREFIX = "zolmar-screen.";

std::string hex_lower(std::size_t value) {
    std::array<char, 17> digits{};
    const int n = std::snprintf(digits.data(), digits.size(), "%zx", value);
    return std::string(digits.data(), static_cast<std::size_t>(n));
}

// What a session does between frames: wait on a timer that a settings change, a new viewer or a
// stop cuts short.
class Pacer {
public:
    Pacer(asio::any_io_executor executor, StreamShared& shared)
        : notifier_(shared.notifier), timer_(std::make_shared<asio::steady_timer>(executor)) {
        std::weak_ptr<asio::steady_timer> weak = timer_;
        wake_ = notifier_.subscribe([executor, weak] {
            asio::post(executor, [weak] {
                if (auto timer = weak.lock()) timer->cancel();
            });
        });
        seen_ = notifier_.count();
    }
    // The session's event loop ends after this; no wake-up may post to it from then on.
    ~Pacer() { notifier_.unsubscribe(wake_); }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // Notes the notifier's count at the start of a round, so that a wake-up that comes before
    // the wait still cuts it short.
    void mark(const StreamShared& shared) { seen_ = shared.notifier.count(); }

    Task<void> wait(const StreamShared& shared, Clock::duration duration) {
        if (duration <= Clock::duration::zero() || shared.notifier.count() != seen_) co_return;
        timer_->expires_after(duration);
        co_await timer_->async_wait(use_tuple);
    }

    // Ends a wait from within the session's own thread.
    void cut_short() { timer_->cancel(); }

private:
    FrameNotifier& notifier_;
    std::shared_ptr<asio::steady_timer> timer_;
    std::shared_ptr<FrameNotifier::Wake> wake_;
    std::uint64_t seen_ = 0;
};

// How a session ended, which says whether the viewer gets a Close.
enum class SessionEnd { superseded, sharing_off, send_failed, viewer_left, stop_requested };

// The paced loop both kinds of session share. `send` delivers one message; `ended` reports an
// end the viewer's side caused.
template <class Send, class Ended>
Task<SessionEnd> pump_frames(StreamServerRun& run, std::uint64_t viewer, Pacer& pacer, Send send,
                             Ended ended) {
    StreamShared& shared = run.shared;
    const auto start = Clock::now();
    auto keep_alive = start - 1s;
    auto last_secure = start - 1s;
    bool previous_secure = false;
    Bytes buffer;
    buffer.reserve(FRAME_BUFFER_CAPACITY);
    // The viewer has no picture yet, so its first frame is whole. Forced here rather than through
    // the shared settings, whose flag the session this one supersedes may take in its last round.
    bool first_round = true;
    while (shared.running && shared.generation == run.generation && shared.viewer_counter == viewer) {
        if (auto end = ended()) co_return *end;
        pacer.mark(shared);
        const auto round_start = Clock::now();
        StreamSettings settings = shared.settings.with([](StreamSettings& s) {
            StreamSettings copy = s;
            s.force = false;
            return copy;
        });
        settings.force |= std::exchange(first_round, false);
        const std::uint32_t fps = clamp_fps(settings.fps);
        const auto interval = std::chrono::microseconds(1'000'000 / fps);
        const std::uint32_t wait_ms =
            settings.force ? 0
                           : std::min<std::uint32_t>(static_cast<std::uint32_t>(interval.count() / 1000), 33);
        StreamFrame frame;
        {
            std::lock_guard lock(run.capture_mutex);
            const auto capture_time =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            frame = capture_stream_frame(*run.app, settings, wait_ms, capture_time.count(), buffer);
        }
        const auto message = std::string_view(reinterpret_cast<const char*>(buffer.data()), frame.length);
        const auto left_of_interval = [&] { return interval - (Clock::now() - round_start); };
        switch (frame.kind) {
            case FrameKind::image:
                keep_alive = Clock::now();
                if (!co_await send(message)) co_return SessionEnd::send_failed;
                co_await pacer.wait(shared, left_of_interval());
                break;
            case FrameKind::unchanged:
                if (Clock::now() - keep_alive >= KEEP_ALIVE) {
                    if (!co_await send(message)) co_return SessionEnd::send_failed;
                    keep_alive = Clock::now();
                }
                // A duplication already waited for the next update inside its capture.
                if (!frame.from_duplication)
                    co_await pacer.wait(shared, std::min<Clock::duration>(left_of_interval(), 33ms));
                break;
            case FrameKind::secure:
                if (!previous_secure || Clock::now() - last_secure >= KEEP_ALIVE) {
                    if (!co_await send(message)) co_return SessionEnd::send_failed;
                    last_secure = Clock::now();
                }
                co_await pacer.wait(shared, SECURE_PAUSE);
                break;
            case FrameKind::off:
                (void)co_await send(message);
                stop_stream_server(shared);
                co_return SessionEnd::sharing_off;
        }
        previous_secure = frame.kind == FrameKind::secure;
    }
    co_return SessionEnd::superseded;
}

// The token a WebSocket viewer presents: from the query, else from a "zolmar-screen." entry of
// its protocol list, which the reply then names.
struct OfferedToken {
    std::string token;
    std::optional<std::string> protocol;
};

OfferedToken offered_token(const RequestHead& request) {
    if (auto token = split_request_target(request.target, "token"))
        return {std::string(*token), std::nullopt};
    if (!request.protocols) return {};
    std::string_view list = *request.protocols;
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (entry.size() > PROTOCOL_PREFIX.size() && entry.starts_with(PROTOCOL_PREFIX))
            return {std::string(entry.substr(PROTOCOL_PREFIX.size())), std::string(entry)};
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return {};
}

// What the WebSocket's reader tells the pump.
struct ViewerSide {
    std::optional<SessionEnd> end;
};

// Holds what it touches, since it may end after the session's own loop.
Task<void> read_viewer_messages(std::shared_ptr<websocket::stream<ViewerStream>> ws,
                                std::shared_ptr<ViewerSide> side, std::shared_ptr<StreamServerRun> run,
                                std::shared_ptr<Pacer> pacer) {
    beast::flat_buffer message;
    for (;;) {
        message.clear();
        auto [error, n] = co_await ws->async_read(message, use_tuple);
        if (error) {
            if (!side->end) side->end = SessionEnd::viewer_left;
            pacer->cut_short();
            co_return;
        }
        if (!ws->got_text()) continue;
        const std::string_view text(static_cast<const char*>(message.data().data()), message.size());
        // Strict, so a settings message naming a field twice is refused like any malformed one
        // rather than taking whichever copy came last.
        const auto value = parse_json_strict(text);
        if (!value) continue;
        if (value->is_object() && value->contains("stop") && (*value)["stop"] == true) {
            stop_stream_server(run->shared);
            side->end = SessionEnd::stop_requested;
            pacer->cut_short();
            continue;
        }
        if (auto patch = read_stream_config_patch(*value)) apply_stream_config(run->shared, *patch);
    }
}

}  // namespace

std::string chunk_prefix(std::size_t message_length) {
    std::string prefix = hex_lower(message_length + 4) + "\r\n";
    for (int i = 0; i < 4; ++i) prefix += static_cast<char>((message_length >> (8 * i)) & 0xFF);
    return prefix;
}

StreamFrame capture_stream_frame(App& app, const StreamSettings& settings, std::uint32_t wait_ms,
                                 std::uint64_t capture_time, Bytes& buffer) {
    ScreenCaptureState& screen = app.state<ScreenCaptureState>();
    if (!remote::screen_usable(app)) {
        buffer = bare_header(FrameKind::off, settings.monitor_index, capture_time);
        return {FrameKind::off, false, buffer.size()};
    }
    const CaptureRequest request{
        .monitor_index = settings.monitor_index,
        .max_width = settings.max_width,
        .sharp = settings.sharp,
        .force = settings.force,
        .rgba = settings.rgba,
        .wait_ms = wait_ms,
        .capture_time = capture_time,
    };
    const auto outcome = capture_frame(app.platform(), screen.capture, request, buffer);
    if (!outcome) {
        // The viewer keeps its last picture; a failed capture is only a missed round.
        buffer.assign(STREAM_HEADER_BYTES, 0);
        write_frame_header(buffer.data(), {.kind = FrameKind::unchanged,
                                           .monitor = settings.monitor_index,
                                           .sequence = screen.capture.frame_sequence.load(),
                                           .capture_time = capture_time});
        return {FrameKind::unchanged, false, buffer.size()};
    }
    if (outcome->kind == FrameKind::image || outcome->kind == FrameKind::unchanged) {
        screen.selected_monitor = outcome->monitor;
    } else if (outcome->kind == FrameKind::secure) {
        // Nothing the viewer holds stays down behind a lock screen, and the curtain gives way to it.
        release_remote_input(app);
        stop_privacy_curtain(app);
    }
    return {outcome->kind, outcome->from_duplication, outcome->length};
}

Task<void> run_ws_stream_session(std::shared_ptr<StreamServerRun> run, beast::tcp_stream stream,
                                 std::string upgrade_request, RequestHead request) {
    if (!origin_allowed(request.origin))
        co_return co_await reply_and_close(stream, "403 Forbidden", "text/plain", request.origin,
                                           "forbidden_origin");
    const OfferedToken offered = offered_token(request);
    if (!token_equals(run->shared, offered.token))
        co_return co_await reply_and_close(stream, "401 Unauthorized", "text/plain", request.origin,
                                           "unauthorized");

    auto ws = std::make_shared<websocket::stream<ViewerStream>>(std::move(stream));
    ws->read_message_max(MAX_VIEWER_MESSAGE);
    ws->auto_fragment(false);
    ws->set_option(
        websocket::stream_base::decorator([protocol = offered.protocol](websocket::response_type& res) {
            if (protocol) res.set(beast::http::field::sec_websocket_protocol, *protocol);
        }));
    beast::get_lowest_layer(*ws).expires_after(HANDSHAKE_TIMEOUT);
    auto [accept_error] = co_await ws->async_accept(asio::buffer(upgrade_request), use_tuple);
    beast::get_lowest_layer(*ws).expires_never();
    if (accept_error) co_return;
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().set_option(asio::ip::tcp::no_delay(true), ignored);

    const std::uint64_t viewer = admit_viewer(run->shared);
    const auto executor = co_await asio::this_coro::executor;
    auto pacer = std::make_shared<Pacer>(executor, run->shared);
    auto side = std::make_shared<ViewerSide>();
    asio::co_spawn(executor, read_viewer_messages(ws, side, run, pacer), asio::detached);

    auto send = [&](std::string_view message) -> Task<bool> {
        ws->binary(true);
        beast::get_lowest_layer(*ws).expires_after(SEND_TIMEOUT);
        auto [error, n] = co_await ws->async_write(asio::buffer(message.data(), message.size()), use_tuple);
        beast::get_lowest_layer(*ws).expires_never();
        co_return !error;
    };
    const SessionEnd end = co_await pump_frames(*run, viewer, *pacer, send, [&] { return side->end; });
    if (end == SessionEnd::superseded || end == SessionEnd::sharing_off ||
        end == SessionEnd::stop_requested) {
        beast::get_lowest_layer(*ws).expires_after(SEND_TIMEOUT);
        co_await ws->async_close(websocket::close_code::normal, use_tuple);
    }
    beast::get_lowest_layer(*ws).socket().close(ignored);
}

Task<void> run_http_stream_session(std::shared_ptr<StreamServerRun> run, beast::tcp_stream stream,
                                   std::optional<std::string> origin, std::uint64_t viewer) {
    beast::error_code ignored;
    stream.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    if (!co_await write_all(stream, stream_chunked_head(origin))) co_return;
    Pacer pacer(co_await asio::this_coro::executor, run->shared);
    auto send = [&](std::string_view message) -> Task<bool> {
        const std::string prefix = chunk_prefix(message.size());
        const std::array<asio::const_buffer, 3> chunk{
            asio::buffer(prefix), asio::buffer(message.data(), message.size()), asio::buffer("\r\n", 2)};
        stream.expires_after(SEND_TIMEOUT);
        auto [error, n] = co_await asio::async_write(stream, chunk, use_tuple);
        stream.expires_never();
        co_return !error;
    };
    const SessionEnd end =
        co_await pump_frames(*run, viewer, pacer, send, [] { return std::optional<SessionEnd>(); });
    if (end != SessionEnd::send_failed) co_await write_all(stream, "0\r\n\r\n");
    stream.socket().close(ignored);
}

}  // namespace zm::remote_screen

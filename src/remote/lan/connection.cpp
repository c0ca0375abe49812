#include "remote/lan/connection.hpp"

#include <cstdio>

#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "base/encoding.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "remote/dispatcher.hpp"
#include "remote/held_input.hpp"
#include "remote/lan/http_reply.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/lan/pairing.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"

namespace zm::remote::lan {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

constexpr const char* DEFAULT_PC_NAME = "Zolmar PC";

// The first of "t", "cmd" and "type" that is present decides, even when it is not a string.
std::string message_type(const Json& message) {
    if (!message.is_object()) return {};
    for (const char* key : {"t", "cmd", "type"}) {
        const auto found = message.find(key);
        if (found == message.end()) continue;
        if (!found->is_string()) return {};
        return ascii_lower(utf8::trim(found->get_ref<const std::string&>()));
    }
    return {};
}

std::string text_of(std::string_view type, OrderedJson payload) {
    return dump(remote::lan_message(type, payload));
}

}  // namespace

Connection::Connection(std::shared_ptr<App> app, asio::ip::tcp::socket::native_handle_type socket,
                       std::string peer_ip, std::uint64_t generation, std::uint64_t order)
    : app_(std::move(app)),
      socket_(io_, asio::ip::tcp::v4(), socket),
      peer_ip_(std::move(peer_ip)),
      generation_(generation),
      order_(order),
      pending_([this](const Json& command) { return remote::handle_remote_message(*app_, client_id_, command); },
               [this](std::string_view reply) { send(reply); }),
      deadline_(io_),
      write_watch_(io_) {
    // A phone's moves are small frames that must leave at once, not wait to be coalesced.
    error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

Connection::~Connection() = default;

Connection::Socket& Connection::lowest() {
    return ws_ ? ws_->next_layer().next_layer() : socket_;
}

void Connection::run() {
    deadline_.expires_after(HEAD_READ_TIME);
    deadline_.async_wait([this, self = shared_from_this()](error_code ec) {
        if (!ec) lowest().cancel(ec);
    });
    asio::async_read_until(socket_, asio::dynamic_buffer(head_, MAX_HEAD_BYTES), "\r\n\r\n",
                           [this, self = shared_from_this()](error_code ec, std::size_t) { on_head(ec); });
    io_.run();
    finish();
}

void Connection::on_head(error_code ec) {
    // Whatever arrived before the blank line, the size limit or the time-out is the request; but
    // one cut short held its slot for nothing, whatever it is answered.
    deadline_.cancel();
    head_complete_ = !ec;
    if (closing_ || head_.empty()) return finish();
    switch (route_request(head_)) {
        case Route::page:
            return answer_http(page_response());
        case Route::health:
            return answer_http(health_response());
        case Route::not_found:
            return answer_http(not_found_response());
        case Route::websocket:
            return accept_websocket();
    }
}

void Connection::answer_http(std::string response) {
    // A peer that asks for the page and never reads it must not keep its slot and thread.
    drop_after(WRITE_TIME);
    auto bytes = std::make_shared<std::string>(std::move(response));
    asio::async_write(socket_, asio::buffer(*bytes),
                      [this, self = shared_from_this(), bytes](error_code ec, std::size_t) {
                          served_ = !ec && head_complete_;
                          error_code ignored;
                          socket_.shutdown(Socket::shutdown_send, ignored);
                          finish();
                      });
}

void Connection::accept_websocket() {
    // A page of another site must not drive this PC through the phone's browser; clients that
    // are not browsers send no Origin.
    if (const auto origin = header_value(head_, "Origin")) {
        const auto host = header_value(head_, "Host");
        if (!host || !is_own_page_origin(*origin, *host, machine_names(*app_)))
            return answer_http(http_response("403 Forbidden", "text/plain; charset=utf-8", "Forbidden"));
    }
    ws_.emplace(std::move(socket_));
    ws_->next_layer().limit_held(MAX_HELD_BEFORE_PAIRING, &held_bytes_);
    ws_->read_message_max(MAX_MESSAGE_BEFORE_PAIRING);
    ws_->auto_fragment(false);
    ws_->text(true);
    // Beast answers a Close from the phone and then waits for the phone to end the connection,
    // with no limit of its own: a phone that goes silent then must not keep its slot.
    ws_->control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
        if (kind != websocket::frame_type::close || closing_) return;
        closing_ = true;
        // Steps read before the phone's Close run, as the messages before them did; their
        // replies would follow a Close, so none is sent.
        pending_.run();
        drop_after(CLOSE_TIME);
    });
    drop_after(WRITE_TIME);
    ws_->next_layer().answer_handshake_next();
    ws_->async_accept(asio::buffer(head_), [this, self = shared_from_this()](error_code ec) {
        if (ec || closing_) return finish();
        // Beast has its own copy of the request by now.
        std::string().swap(head_);
        client_id_ =
            "lan-" + std::to_string(app_->state<remote::RemoteState>().lan.next_client_number.fetch_add(1));
        watch_writes();
        // Nothing waits there before pairing; a closing session lets its steps go with the rest.
        ws_->next_layer().before_waiting([this] { closing_ ? pending_.clear() : pending_.run(); });
        // No deadline to pair; the pings tell a phone that is still there from one that is gone.
        deadline_.cancel();
        ws_->set_option(websocket::stream_base::timeout{websocket::stream_base::none(), UNPAIRED_SILENCE,
                                                        /*keep_alive_pings=*/true});
        read_next();
    });
}

void Connection::read_next() {
    ws_->async_read(incoming_, [this, self = shared_from_this()](error_code ec, std::size_t) {
        // Steps read before the phone went away still run, as the messages before them did.
        if (ec && !closing_) pending_.run();
        if (ec) return finish();
        // Read where it arrived: a flat buffer holds the whole message in one piece.
        if (ws_->got_text())
            handle_text(
                std::string_view(static_cast<const char*>(incoming_.cdata().data()), incoming_.size()));
        incoming_.consume(incoming_.size());
        if (!finished_) read_next();
    });
}

void Connection::handle_text(std::string_view text) {
    // A message read in the same turn as the closing began is not acted on: nothing may follow
    // a Close, and a session on its way out must not pair or spend an attempt.
    if (closing_) return;
    if (!parse_json_into(message_, text)) return;
    if (paired_ && !pending_.take(message_)) {
        pending_.run();
        const auto result = remote::handle_remote_message(*app_, client_id_, message_);
        if (const auto reply = remote::reply_text(message_, result)) send(*reply);
    }
    if (paired_) {
        // Kept only when the next move can be written over it; any other value (a small text can
        // make one many times its size) would hold its room for the rest of the session.
        if (text.size() <= KEEP_MESSAGE_BYTES && reusable_in_place(message_)) return;
    } else if (message_type(message_) == "auth") {
        authenticate(message_);
    } else {
        send(dump(auth_required_reply()));
    }
    // Nothing else is kept: before pairing, neither the credentials nor anything a stranger sent.
    message_ = nullptr;
}

std::optional<Json> Connection::refusal_of(const Json& message) {
    LanServerState& lan = app_->state<remote::RemoteState>().lan;
    const auto now = app_->clock().monotonic_now();
    const Credentials offered = credentials_of(message);
    const auto begun =
        lan.auth.with([&](AuthLimiter& limiter) { return begin_attempt(limiter, peer_ip_, offered, now); });
    if (const auto* refused = std::get_if<Refused>(&begun)) return refused->reply;
    const Reserved attempt = std::get<Reserved>(begun);

    const bool matched = lan.info.with([&](const std::optional<LanInfo>& info) {
        if (!info) return false;
        if (!offered.token.empty() && equal_constant_time(offered.token, info->token)) return true;
        const std::string_view pin = utf8::trim(offered.pin);
        return attempt.pin_allowed && !pin.empty() && equal_constant_time(pin, info->pin);
    });
    if (!matched) return attempt_failed(attempt);
    lan.auth.with([&](AuthLimiter& limiter) { attempt_succeeded(limiter, peer_ip_, attempt); });
    return std::nullopt;
}

void Connection::authenticate(const Json& message) {
    LanServerState& lan = app_->state<remote::RemoteState>().lan;
    // Kept out of the server's choice of whom to drop while its credentials are compared.
    const bool open = lan.connections.with([&](LanConnections& c) {
        if (c.generation != generation_ || !c.open.contains(order_)) return false;
        c.comparing.insert(order_);
        return true;
    });
    // Gone from the open table already: the server made room with it for a newcomer.
    if (!open) return start_close(websocket::close_code::going_away);
    const std::optional<Json> refusal = refusal_of(message);
    const bool registered = lan.connections.with([&](LanConnections& c) {
        if (c.generation != generation_) return false;
        c.comparing.erase(order_);
        if (refusal) return false;
        c.paired[client_id_] = shared_from_this();
        count_wasted(c, peer_ip_, -1);
        lan.clients = c.paired.size();
        return true;
    });
    if (refusal) return send(dump(*refusal));
    if (!registered) return start_close(websocket::close_code::going_away);
    paired_ = true;
    // A paired phone is never pinged or timed out, unlike one that has not paired yet; its silence
    // is its own.
    ws_->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                    websocket::stream_base::none(), false});
    ws_->read_message_max(MAX_MESSAGE_PAIRED);
    ws_->next_layer().limit_held(MAX_QUEUED_BYTES, &held_bytes_);
    remote::sync_session_active(*app_);
    welcome();
}

void Connection::welcome() {
    const OrderedJson snapshot = remote::build_remote_snapshot(*app_);
    std::string pc_name = DEFAULT_PC_NAME;
    if (const auto diag = remote::handle_remote_message(*app_, client_id_, Json{{"cmd", "sys_diag"}})) {
        if (const auto host = diag->find("hostname"); host != diag->end() && host->is_string())
            pc_name = *host;
    }
    send(text_of("auth_ok", {{"pc_name", pc_name}}));
    OrderedJson status{{"pc_name", pc_name}};
    if (const auto volume = remote::handle_remote_message(*app_, client_id_, Json{{"cmd", "volume_query"}})) {
        for (const char* key : {"volume", "mute"})
            if (const auto found = volume->find(key); found != volume->end()) status[key] = *found;
    }
    send(text_of("status_update", std::move(status)));
    send(text_of("macros_update", {{"macros", snapshot["macros"]}}));
    send(text_of("decks_update", {{"decks", snapshot["decks"]}}));
    send(text_of("shortcuts_update", {{"shortcuts", snapshot["shortcuts"]}}));
    send(text_of("settings_update", {{"input_device", snapshot["inputDevice"]},
                                     {"virtual_device_tag", snapshot["virtualDeviceTag"]}}));
    send(text_of("shutdown_timer_update", snapshot["shutdownTimer"]));
}

template <class F>
void Connection::post_to_loop(F f) {
    // Held weakly: work posted after the loop has ended is never run, and must not keep the
    // connection (and through it the application) alive from inside its own queue.
    asio::post(io_, [weak = weak_from_this(), f = std::move(f)]() mutable {
        if (const auto self = weak.lock(); self && !self->finished_) f();
    });
}

bool Connection::enqueue_fits(std::size_t bytes) {
    const std::size_t total = held_bytes_.fetch_add(bytes) + bytes;
    const std::size_t count = queued_messages_.fetch_add(1) + 1;
    return total <= MAX_QUEUED_BYTES && count <= MAX_QUEUED_MESSAGES;
}

void Connection::push(std::string text) {
    if (ended_) return;
    // The phone has stopped reading; holding more for it only grows the backlog.
    if (!enqueue_fits(text.size())) return post_to_loop([this] { drop(); });
    post_to_loop([this, text = std::move(text)] {
        held_bytes_ -= text.size();
        --queued_messages_;
        send(text);
    });
}

void Connection::send(std::string_view text) {
    // Nothing may follow a Close frame, whichever side began the closing.
    if (closing_ || finished_ || !ws_ || !ws_->is_open()) return;
    // Replies count too: a peer that sends without reading would otherwise have one held for
    // each of its messages. A held frame over 64 KiB counts once per 64 KiB, so a phone that
    // stops reading large frames meets the count a little sooner. The stream keeps the bound on
    // bytes, since Beast's own pongs and Close frames never come this way.
    if (queued_messages_ + ws_->next_layer().held_writes() + 1 > MAX_QUEUED_MESSAGES) return drop();
    error_code ec;
    ws_->write(asio::buffer(text), ec);
    if (ec) drop();
}

void Connection::watch_writes() {
    // A slow tick instead of a deadline per write: arming and cancelling a timer for every frame
    // cost each round trip of a dragging finger two more system calls.
    write_watch_.expires_after(WRITE_CHECK);
    write_watch_.async_wait([this, self = shared_from_this()](error_code ec) {
        if (ec || finished_) return;
        const auto stalled = ws_->next_layer().stalled_since();
        if (stalled && DirectStream::Clock::now() - *stalled >= WRITE_TIME) return drop();
        watch_writes();
    });
}

void Connection::close() {
    post_to_loop([this] { start_close(websocket::close_code::going_away); });
}

void Connection::abandon() {
    post_to_loop([this] { drop(); });
}

void Connection::start_close(websocket::close_code code) {
    if (closing_ || finished_) return;
    closing_ = true;
    if (!ws_ || !ws_->is_open()) return drop();
    drop_after(CLOSE_TIME);
    ws_->async_close(code, [this, self = shared_from_this()](error_code) { drop(); });
}

void Connection::drop_after(std::chrono::steady_clock::duration time) {
    deadline_.expires_after(time);
    deadline_.async_wait([this, self = shared_from_this()](error_code ec) {
        if (!ec) drop();
    });
}

void Connection::drop() {
    error_code ignored;
    lowest().close(ignored);
}

void Connection::finish() {
    if (finished_) return;
    finished_ = true;
    ended_ = true;
    deadline_.cancel();
    write_watch_.cancel();
    drop();
    LanServerState& lan = app_->state<remote::RemoteState>().lan;
    lan.connections.with([&](LanConnections& c) {
        // The tables of a later run hold other connections under the same places.
        if (c.generation != generation_) return;
        c.open.erase(order_);
        if (const auto found = c.paired.find(client_id_); paired_ && found != c.paired.end())
            c.paired.erase(found);
        lan.clients = c.paired.size();
        if (!paired_ && !served_) count_wasted(c, peer_ip_, 1);
    });
    if (!paired_) return;
    remote::release_client_input(*app_, client_id_);
    remote::sync_session_active(*app_);
}

}  // namespace zm::remote::lan

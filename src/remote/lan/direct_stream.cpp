#include "remote/lan/direct_stream.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace zm::remote::lan {

namespace asio = boost::asio;

namespace {

// The message header of one sendmsg or recvmsg over the pieces, in vectors.
template <class Buffer, std::size_t N>
msghdr gathered(std::span<const Buffer> pieces, std::array<iovec, N>& vectors) {
    for (std::size_t i = 0; i < pieces.size(); ++i)
        vectors[i] = {const_cast<void*>(static_cast<const void*>(pieces[i].data())), pieces[i].size()};
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = pieces.size();
    return message;
}

}  // namespace

std::size_t DirectStream::receive_pieces(std::span<const asio::mutable_buffer> pieces, error_code& ec) {
    ec = {};
    if (pieces.empty()) return 0;
    std::array<iovec, MAX_PIECES> vectors;
    msghdr message = gathered(pieces, vectors);
    ssize_t result;
    do {
        result = ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    } while (result < 0 && errno == EINTR);
    if (result > 0) return static_cast<std::size_t>(result);
    if (result == 0) {
        ec = asio::error::eof;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ec = asio::error::would_block;
    } else {
        ec = error_code(errno, boost::system::system_category());
    }
    return 0;
}

void DirectStream::put(Pieces pieces, error_code& ec) {
    std::size_t sent = 0;
    if (!flushing_ && !pieces.empty()) {
        std::array<iovec, MAX_PIECES> vectors;
        msghdr message = gathered(pieces, vectors);
        ssize_t result;
        do {
            // Never waits and never raises SIGPIPE: a peer that is gone shows as an error here.
            result = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (result < 0 && errno == EINTR);
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ec = failed_ = error_code(errno, boost::system::system_category());
            return;
        }
        sent = result < 0 ? 0 : static_cast<std::size_t>(result);
    }
    std::size_t rest = 0;
    for (const asio::const_buffer& piece : pieces) rest += piece.size();
    rest -= sent;
    const std::size_t already = counted_ ? counted_->load() : held_bytes();
    if (rest != 0 && already + rest > held_limit_) {
        fail(asio::error::no_buffer_space);
        ec = failed_;
        return;
    }
    count(rest, 0);
    for (const asio::const_buffer& piece : pieces) {
        const std::size_t skipped = std::min(sent, piece.size());
        sent -= skipped;
        held_.append(static_cast<const char*>(piece.data()) + skipped, piece.size() - skipped);
        accepted_ += piece.size() - skipped;
    }
    if (!flushing_) start_flush();
}

void DirectStream::start_flush() {
    if (held_.empty()) {
        // A burst for a slow phone must not keep its buffers for the rest of the session.
        for (std::string* buffer : {&held_, &flight_})
            if (buffer->capacity() > KEEP_CAPACITY) std::string().swap(*buffer);
        return;
    }
    flushing_ = true;
    last_progress_ = Clock::now();
    flight_.clear();
    flight_.swap(held_);
    flight_sent_ = 0;
    send_flight();
}

void DirectStream::send_flight() {
    socket_.async_write_some(asio::buffer(flight_) + flight_sent_,
                             [this](error_code ec, std::size_t bytes) { on_flight_sent(ec, bytes); });
}

void DirectStream::fail(error_code ec) {
    // Closing the socket ends the session's read, and aborts a flight still in progress.
    failed_ = ec;
    error_code ignored;
    socket_.close(ignored);
    count(0, held_bytes());
    held_.clear();
    flight_.clear();
    flushing_ = false;
    accepted_ = flushed_;
    held_ends_.clear();
}

void DirectStream::on_flight_sent(error_code ec, std::size_t bytes) {
    if (!flushing_) {
        // The stream failed while this flight was out; its bytes were already let go.
        if (after_flush_) std::exchange(after_flush_, {})();
        return;
    }
    flight_sent_ += bytes;
    flushed_ += bytes;
    count(0, bytes);
    while (!held_ends_.empty() && held_ends_.front() <= flushed_) held_ends_.pop_front();
    if (ec) {
        fail(ec);
    } else if (flight_sent_ < flight_.size()) {
        last_progress_ = Clock::now();
        send_flight();
    } else {
        flushing_ = false;
        start_flush();
    }
    if (!flushing_ && after_flush_) std::exchange(after_flush_, {})();
}

}  // namespace zm::remote::lan

#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <string>

namespace zm::platform::linux_pulse {

// One connection to the Pulse server on a private main loop, driven by its owner's thread until
// each answer arrives. Every wait is bounded: a server that does not answer within three seconds
// counts as unreachable.
class PulseSession {
public:
    PulseSession();
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    std::expected<void, std::string> connect();
    // Waits for the operation; an operation the server refused gives its error.
    std::expected<void, std::string> finish(pa_operation* operation);
    // Runs the loop until `done` holds, the wait runs out or the connection fails.
    template <class Done>
    std::expected<void, std::string> wait_until(Done done) {
        start_clock();
        while (!done()) {
            if (!iterate()) return std::unexpected(timed_out_ ? pa_strerror(PA_ERR_TIMEOUT) : error_text());
        }
        return {};
    }
    // Dispatches what has arrived without waiting for more.
    void dispatch_pending();

    pa_context* context() { return context_; }
    // The context's last error as the server words it.
    std::string error_text() const;

    // A success callback for `finish`: the data pointer is the session.
    static void on_success(pa_context*, int success, void* self);

private:
    void start_clock();
    bool iterate();
    static void on_time_up(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);

    pa_mainloop* loop_;
    pa_context* context_;
    pa_time_event* timer_;
    bool timed_out_ = false;
    bool succeeded_ = true;
};

}  // namespace zm::platform::linux_pulse

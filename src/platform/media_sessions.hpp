#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zm::platform {

// One request to the system's media service, answered later on a thread of its own.
template <class T>
class AsyncOperation {
public:
    enum class Status { started, completed, failed };

    virtual ~AsyncOperation() = default;
    virtual Status status() const = 0;
    // Called once, on any thread, when the operation leaves `started`; at once when it already
    // has. The handler must not block.
    virtual void on_done(std::function<void()> handler) = 0;
    // The answer, only once completed.
    virtual std::optional<T> result() = 0;
    // Gives up on the answer; the handler may still run.
    virtual void cancel() = 0;
};

struct MediaProperties {
    std::string title;
    std::string artist;
};

// Cover art as rows of R, G, B, A, top to bottom.
struct MediaArtwork {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A player the system knows about.
class MediaSession {
public:
    virtual ~MediaSession() = default;
    // The identifier of the application behind it; may be empty.
    virtual std::string app_id() const = 0;
    virtual bool playing() const = 0;
    virtual std::shared_ptr<AsyncOperation<MediaProperties>> properties() = 0;
    // Only from local files, never fetched from the network; none when there is none.
    virtual std::optional<MediaArtwork> artwork() = 0;
};

struct MediaSessionList {
    std::shared_ptr<MediaSession> current;  // the one the system would control; may be null
    std::vector<std::shared_ptr<MediaSession>> all;
};

// The system's media service.
class MediaSessions {
public:
    virtual ~MediaSessions() = default;
    virtual std::shared_ptr<AsyncOperation<MediaSessionList>> request() = 0;
};

}  // namespace zm::platform

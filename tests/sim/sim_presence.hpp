#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_sessions.hpp"
#include "platform/program_info.hpp"
#include "platform/secure_desktop.hpp"

namespace zm::sim {

// The simulated desktop's presence side: the secure desktop, what programs call themselves and
// look like, and the media players the system knows of.

class SimSecureDesktop final : public platform::SecureDesktop {
public:
    bool shown() const override;
    void set_shown(bool shown);
    // How often the desktop was asked: once per scan.
    std::size_t queries() const;

private:
    std::atomic<bool> shown_{false};
    mutable std::atomic<std::size_t> queries_{0};
};

class SimProgramInfo final : public platform::ProgramInfo {
public:
    std::string product_name(const std::string& image_path) override;
    std::optional<platform::IconImage> icon(const std::string& image_path,
                                            platform::WindowId window) override;

    // Keyed by the program's image path.
    void set_product_name(const std::string& image_path, std::string name);
    void set_icon(const std::string& image_path, platform::IconImage icon);
    std::size_t icon_reads() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> names_;
    std::map<std::string, platform::IconImage> icons_;
    std::size_t icon_reads_ = 0;
};

struct SimMediaPlayer {
    std::string app_id;
    std::string title;
    std::string artist;
    bool playing = true;
    std::optional<platform::MediaArtwork> artwork;
};

class SimMediaSessions final : public platform::MediaSessions {
public:
    enum class Mode {
        answering,  // every request answered at once
        never,      // no request is ever answered
        blocking,   // requests wait for release()
    };
    class Request;

    std::shared_ptr<platform::AsyncOperation<platform::MediaSessionList>> request() override;

    // `current` indexes the player the system would control.
    void set_players(std::vector<SimMediaPlayer> players, std::optional<std::size_t> current = std::nullopt);
    void set_mode(Mode mode);
    // Answers every request waiting in blocking mode.
    void release();
    // Waits a bounded real time for n requests to be waiting in blocking mode.
    bool wait_for_waiting(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::size_t requests() const;
    std::size_t cancels() const;
    std::size_t artwork_reads() const;

private:
    platform::MediaSessionList list_locked() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SimMediaPlayer> players_;
    std::optional<std::size_t> current_;
    Mode mode_ = Mode::answering;
    std::vector<std::shared_ptr<Request>> waiting_;
    std::size_t requests_ = 0;
    std::shared_ptr<std::atomic<std::size_t>> cancels_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> artwork_reads_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace zm::sim

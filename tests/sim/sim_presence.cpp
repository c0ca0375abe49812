#include "sim/sim_presence.hpp"

#include <functional>

namespace zm::sim {

bool SimSecureDesktop::shown() const {
    ++queries_;
    return shown_;
}

void SimSecureDesktop::set_shown(bool shown) {
    shown_ = shown;
}

std::size_t SimSecureDesktop::queries() const {
    return queries_;
}

std::string SimProgramInfo::product_name(const std::string& image_path) {
    std::lock_guard lock(mutex_);
    const auto it = names_.find(image_path);
    return it == names_.end() ? std::string() : it->second;
}

std::optional<platform::IconImage> SimProgramInfo::icon(const std::string& image_path, platform::WindowId) {
    std::lock_guard lock(mutex_);
    ++icon_reads_;
    const auto it = icons_.find(image_path);
    if (it == icons_.end()) return std::nullopt;
    return it->second;
}

void SimProgramInfo::set_product_name(const std::string& image_path, std::string name) {
    std::lock_guard lock(mutex_);
    names_[image_path] = std::move(name);
}

void SimProgramInfo::set_icon(const std::string& image_path, platform::IconImage icon) {
    std::lock_guard lock(mutex_);
    icons_[image_path] = std::move(icon);
}

std::size_t SimProgramInfo::icon_reads() const {
    std::lock_guard lock(mutex_);
    return icon_reads_;
}

namespace {

// An operation that may be answered from another thread, as the system's are.
template <class T>
class SimOperation final : public platform::AsyncOperation<T> {
public:
    using Status = typename platform::AsyncOperation<T>::Status;

    explicit SimOperation(std::shared_ptr<std::atomic<std::size_t>> cancels) : cancels_(std::move(cancels)) {}

    Status status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    void on_done(std::function<void()> handler) override {
        std::unique_lock lock(mutex_);
        if (status_ == Status::started) {
            handler_ = std::move(handler);
            return;
        }
        lock.unlock();
        handler();
    }
    std::optional<T> result() override {
        std::lock_guard lock(mutex_);
        return status_ == Status::completed ? value_ : std::nullopt;
    }
    void cancel() override {
        ++*cancels_;
        finish(Status::failed, std::nullopt);
    }
    void finish(Status status, std::optional<T> value) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_ != Status::started) return;
            status_ = status;
            value_ = std::move(value);
            handler = std::move(handler_);
        }
        if (handler) handler();
    }

private:
    mutable std::mutex mutex_;
    Status status_ = Status::started;
    std::optional<T> value_;
    std::function<void()> handler_;
    std::shared_ptr<std::atomic<std::size_t>> cancels_;
};

class SimSession final : public platform::MediaSession {
public:
    SimSession(SimMediaPlayer player, std::shared_ptr<std::atomic<std::size_t>> cancels,
               std::shared_ptr<std::atomic<std::size_t>> artwork_reads)
        : player_(std::move(player)),
          cancels_(std::move(cancels)),
          artwork_reads_(std::move(artwork_reads)) {}

    std::string app_id() const override { return player_.app_id; }
    bool playing() const override { return player_.playing; }
    std::shared_ptr<platform::AsyncOperation<platform::MediaProperties>> properties() override {
        auto operation = std::make_shared<SimOperation<platform::MediaProperties>>(cancels_);
        operation->finish(platform::AsyncOperation<platform::MediaProperties>::Status::completed,
                          platform::MediaProperties{player_.title, player_.artist});
        return operation;
    }
    std::optional<platform::MediaArtwork> artwork() override {
        ++*artwork_reads_;
        return player_.artwork;
    }

private:
    SimMediaPlayer player_;
    std::shared_ptr<std::atomic<std::size_t>> cancels_;
    std::shared_ptr<std::atomic<std::size_t>> artwork_reads_;
};

}  // namespace

class SimMediaSessions::Request final {
public:
    std::shared_ptr<SimOperation<platform::MediaSessionList>> operation;
};

platform::MediaSessionList SimMediaSessions::list_locked() const {
    platform::MediaSessionList list;
    for (const auto& player : players_)
        list.all.push_back(std::make_shared<SimSession>(player, cancels_, artwork_reads_));
    if (current_ && *current_ < list.all.size()) list.current = list.all[*current_];
    return list;
}

std::shared_ptr<platform::AsyncOperation<platform::MediaSessionList>> SimMediaSessions::request() {
    auto operation = std::make_shared<SimOperation<platform::MediaSessionList>>(cancels_);
    std::lock_guard lock(mutex_);
    ++requests_;
    switch (mode_) {
        case Mode::answering:
            operation->finish(platform::AsyncOperation<platform::MediaSessionList>::Status::completed,
                              list_locked());
            break;
        case Mode::never:
            break;
        case Mode::blocking:
            waiting_.push_back(std::make_shared<Request>(Request{operation}));
            changed_.notify_all();
            break;
    }
    return operation;
}

void SimMediaSessions::set_players(std::vector<SimMediaPlayer> players, std::optional<std::size_t> current) {
    std::lock_guard lock(mutex_);
    players_ = std::move(players);
    current_ = current;
}

void SimMediaSessions::set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void SimMediaSessions::release() {
    std::vector<std::shared_ptr<Request>> waiting;
    platform::MediaSessionList list;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
        list = list_locked();
    }
    for (const auto& request : waiting)
        request->operation->finish(platform::AsyncOperation<platform::MediaSessionList>::Status::completed,
                                   list);
}

bool SimMediaSessions::wait_for_waiting(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_.size() >= n; });
}

std::size_t SimMediaSessions::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SimMediaSessions::cancels() const {
    return *cancels_;
}

std::size_t SimMediaSessions::artwork_reads() const {
    return *artwork_reads_;
}

}  // namespace zm::sim

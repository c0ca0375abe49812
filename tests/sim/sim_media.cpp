#include "sim/sim_media.hpp"

#include <stdlib.h>

#include <algorithm>
#include <thread>

namespace zm::sim {

SimKnownFolders::~SimKnownFolders() {
    if (temporary_) {
        std::error_code ignored;
        std::filesystem::remove_all(*temporary_, ignored);
    }
}

std::optional<std::filesystem::path> SimKnownFolders::downloads() const {
    std::lock_guard lock(mutex_);
    if (chosen_) return *chosen_;
    if (!temporary_) {
        std::string name = (std::filesystem::temp_directory_path() / "zolmar-downloads-XXXXXX").string();
        if (!::mkdtemp(name.data())) return std::nullopt;
        temporary_ = name;
    }
    return temporary_;
}

void SimKnownFolders::set_downloads(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(mutex_);
    chosen_ = std::move(folder);
}

struct SimAudioSource::Script {
    mutable std::mutex mutex;
    platform::AudioFormat format{
        .sample_rate = 48000, .channels = 2, .bits_per_sample = 32, .is_float = true};
    std::optional<std::string> error;
    std::chrono::milliseconds delay{0};
    // Frames and samples; no samples for silence.
    std::deque<std::pair<std::size_t, std::vector<float>>> packets;
    int opens = 0;
};

namespace {

class SimCapture final : public platform::AudioCapture {
public:
    SimCapture(std::shared_ptr<SimAudioSource::Script> script, platform::AudioFormat format)
        : script_(std::move(script)), format_(format) {}
    platform::AudioFormat format() const override { return format_; }
    void drain(const std::function<void(const platform::AudioPacket&)>& take) override {
        for (;;) {
            std::pair<std::size_t, std::vector<float>> packet;
            {
                std::lock_guard lock(script_->mutex);
                if (script_->packets.empty()) return;
                packet = std::move(script_->packets.front());
                script_->packets.pop_front();
            }
            take({.frames = packet.first, .samples = packet.second});
        }
    }

private:
    std::shared_ptr<SimAudioSource::Script> script_;
    platform::AudioFormat format_;
};

}  // namespace

SimAudioSource::SimAudioSource() : script_(std::make_shared<Script>()) {}

std::expected<std::unique_ptr<platform::AudioCapture>, std::string> SimAudioSource::open() {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(script_->mutex);
        ++script_->opens;
        delay = script_->delay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(script_->mutex);
    if (script_->error) return std::unexpected(*script_->error);
    return std::make_unique<SimCapture>(script_, script_->format);
}

void SimAudioSource::set_format(platform::AudioFormat format) {
    std::lock_guard lock(script_->mutex);
    script_->format = format;
}

void SimAudioSource::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(script_->mutex);
    script_->error = std::move(error);
}

void SimAudioSource::delay_open(std::chrono::milliseconds delay) {
    std::lock_guard lock(script_->mutex);
    script_->delay = delay;
}

void SimAudioSource::push(std::vector<float> samples) {
    std::lock_guard lock(script_->mutex);
    const std::size_t frames = samples.size() / std::max<std::size_t>(script_->format.channels, 1);
    script_->packets.emplace_back(frames, std::move(samples));
}

void SimAudioSource::push_silence(std::size_t frames) {
    std::lock_guard lock(script_->mutex);
    script_->packets.emplace_back(frames, std::vector<float>());
}

std::size_t SimAudioSource::pending() const {
    std::lock_guard lock(script_->mutex);
    return script_->packets.size();
}

int SimAudioSource::opens() const {
    std::lock_guard lock(script_->mutex);
    return script_->opens;
}

}  // namespace zm::sim

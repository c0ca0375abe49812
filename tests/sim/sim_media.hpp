#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_source.hpp"
#include "platform/known_folders.hpp"

namespace zm::sim {

// A Downloads folder of its own: a fresh temporary folder, made on first use and removed with
// the twin, or any folder a test names.
class SimKnownFolders final : public platform::KnownFolders {
public:
    SimKnownFolders() = default;
    ~SimKnownFolders() override;
    SimKnownFolders(const SimKnownFolders&) = delete;
    SimKnownFolders& operator=(const SimKnownFolders&) = delete;

    std::optional<std::filesystem::path> downloads() const override;
    // nullopt: the desktop names no Downloads folder.
    void set_downloads(std::optional<std::filesystem::path> folder);

private:
    mutable std::mutex mutex_;
    mutable std::optional<std::filesystem::path> temporary_;
    std::optional<std::optional<std::filesystem::path>> chosen_;
};

// A sound device played by the test: the packets it pushes are what the next drain of any open
// capture hands on.
class SimAudioSource final : public platform::AudioSource {
public:
    SimAudioSource();
    std::expected<std::unique_ptr<platform::AudioCapture>, std::string> open() override;

    void set_format(platform::AudioFormat format);
    // Every open fails with this text from now on (nullopt: opens work again).
    void fail_with(std::optional<std::string> error);
    // Each open takes this long, as a device slow to start does.
    void delay_open(std::chrono::milliseconds delay);
    // One packet of samples (interleaved), or of `frames` silent frames.
    void push(std::vector<float> samples);
    void push_silence(std::size_t frames);
    // Packets not drained yet.
    std::size_t pending() const;
    int opens() const;

    struct Script;

private:
    std::shared_ptr<Script> script_;
};

}  // namespace zm::sim

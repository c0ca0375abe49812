#include "platform/detached_desktop.hpp"

namespace zm::platform {
namespace {

class DetachedInput final : public InputSink {
public:
    std::size_t send_input(std::span<const InputRecord>) override { return 0; }
};

class DetachedKeyboardLayout final : public KeyboardLayout {
public:
    std::uint16_t scan_code(std::uint16_t) const override { return 0; }
    std::uint16_t key_for_unit(char16_t) const override { return NO_KEY; }
};

class DetachedKeys final : public KeyState {
public:
    bool is_down(std::uint16_t) const override { return false; }
};

class DetachedPointer final : public Pointer {
public:
    std::optional<Point> position() const override { return std::nullopt; }
    DesktopRect virtual_desktop() const override { return {}; }
};

class DetachedPower final : public Power {
public:
    bool lock_session() override { return false; }
    bool suspend() override { return false; }
    bool displays_off() override { return false; }
    bool shutdown_now() override { return false; }
    bool restart_now() override { return false; }
    ShutdownCancel cancel_shutdown() override { return ShutdownCancel::failed; }
    bool schedule_shutdown(std::uint64_t, const std::string&) override { return false; }
    std::string_view cancel_command() const override { return {}; }
    // Unknown: as if the machine had just started, so no earlier timer counts as still pending.
    std::chrono::milliseconds uptime() const override { return std::chrono::milliseconds(0); }
};

class DetachedWindows final : public DesktopWindows {
public:
    std::vector<WindowFacts> list() const override { return {}; }
    std::optional<WindowId> foreground() const override { return std::nullopt; }
    std::optional<WindowFacts> find(WindowId) const override { return std::nullopt; }
    bool restore(WindowId) override { return false; }
    bool activate(WindowId) override { return false; }
    bool request_close(WindowId) override { return false; }
};

class DetachedProcesses final : public Processes {
public:
    std::vector<ProcessFacts> list() const override { return {}; }
    std::optional<ProcessFacts> find(std::uint32_t) const override { return std::nullopt; }
    std::uint32_t own_pid() const override { return 0; }
    std::span<const std::string_view> protected_names() const override { return {}; }
    std::expected<void, EndFailure> terminate(std::uint32_t, std::string_view) override {
        return std::unexpected(EndFailure::not_opened);
    }
};

constexpr const char* NO_AUDIO = "No audio system is available";

class DetachedAudio final : public AudioEndpoint {
public:
    std::expected<Volume, std::string> volume() override { return std::unexpected(NO_AUDIO); }
    std::expected<void, std::string> set_level(float) override { return std::unexpected(NO_AUDIO); }
    std::expected<void, std::string> set_muted(bool) override { return std::unexpected(NO_AUDIO); }
};

class DetachedAudioSource final : public AudioSource {
public:
    std::expected<std::unique_ptr<AudioCapture>, std::string> open() override {
        return std::unexpected(std::string("audio_endpoint: ") + NO_AUDIO);
    }
};

class DetachedFolders final : public KnownFolders {
public:
    std::optional<std::filesystem::path> downloads() const override { return std::nullopt; }
};

class DetachedLauncher final : public Launcher {
public:
    std::expected<void, std::string> open(const std::string&, const std::string&) override {
        return std::unexpected("No desktop to launch on");
    }
};

class DetachedMachine final : public MachineInfo {
public:
    std::optional<std::string> host_name() const override { return std::nullopt; }
    MemoryStatus memory() const override { return {}; }
    std::string os_name() const override { return {}; }
};

class DetachedScreen final : public Screen {
public:
    std::vector<MonitorRect> monitors() const override { return {}; }
    bool input_desktop_is_default() const override { return true; }
    std::shared_ptr<const CursorShape> cursor() const override { return nullptr; }
    std::expected<void, std::string> copy_area(const DesktopRect&,
                                               const std::function<void(const PixelView&)>&) override {
        return std::unexpected(std::string("get_dc_failed"));
    }
};

class NoDuplication final : public Duplication {
public:
    std::unique_ptr<DuplicatedOutput> open(const DesktopRect&) override { return nullptr; }
};

class DetachedPrograms final : public ProgramStarter {
public:
    std::expected<void, std::string> start(const std::filesystem::path&,
                                           const std::vector<std::string>&) override {
        return std::unexpected(std::string(UNAVAILABLE));
    }
    std::expected<void, std::string> check(const std::filesystem::path&) override {
        return std::unexpected(std::string(UNAVAILABLE));
    }

private:
    static constexpr std::string_view UNAVAILABLE = "starting programs is not available on this desktop";
};

class DetachedSecureDesktop final : public SecureDesktop {
public:
    bool shown() const override { return false; }
};

class DetachedProgramInfo final : public ProgramInfo {
public:
    std::string product_name(const std::string&) override { return {}; }
    std::optional<IconImage> icon(const std::string&, WindowId) override { return std::nullopt; }
};

class NoSessions final : public AsyncOperation<MediaSessionList> {
public:
    Status status() const override { return Status::failed; }
    void on_done(std::function<void()> handler) override { handler(); }
    std::optional<MediaSessionList> result() override { return std::nullopt; }
    void cancel() override {}
};

class DetachedMediaSessions final : public MediaSessions {
public:
    std::shared_ptr<AsyncOperation<MediaSessionList>> request() override {
        return std::make_shared<NoSessions>();
    }
};

class DetachedClipboard final : public Clipboard {
public:
    std::expected<std::string, std::string> read_text(std::size_t) override {
        return std::unexpected("clipboard_busy");
    }
    std::expected<void, std::string> write_text(std::string_view) override {
        return std::unexpected("clipboard open failed: no clipboard is available");
    }
};

class DetachedCurtain final : public CurtainWindows {
public:
    std::expected<std::unique_ptr<CurtainWindow>, std::string> create(const CurtainLook&) override {
        return std::unexpected("no window system is available");
    }
};

template <class T>
T& one() {
    static T service;
    return service;
}

}  // namespace

InputSink& detached_input() {
    return one<DetachedInput>();
}
KeyboardLayout& detached_keyboard_layout() {
    return one<DetachedKeyboardLayout>();
}
KeyState& detached_keys() {
    return one<DetachedKeys>();
}
Pointer& detached_pointer() {
    return one<DetachedPointer>();
}
Power& detached_power() {
    return one<DetachedPower>();
}
DesktopWindows& detached_windows() {
    return one<DetachedWindows>();
}
Processes& detached_processes() {
    return one<DetachedProcesses>();
}
AudioEndpoint& detached_audio() {
    return one<DetachedAudio>();
}
AudioSource& detached_audio_source() {
    return one<DetachedAudioSource>();
}
KnownFolders& detached_folders() {
    return one<DetachedFolders>();
}
Launcher& detached_launcher() {
    return one<DetachedLauncher>();
}
MachineInfo& detached_machine() {
    return one<DetachedMachine>();
}
Screen& detached_screen() {
    return one<DetachedScreen>();
}
Duplication& no_duplication() {
    return one<NoDuplication>();
}
ProgramStarter& detached_programs() {
    return one<DetachedPrograms>();
}
SecureDesktop& detached_secure_desktop() {
    return one<DetachedSecureDesktop>();
}
ProgramInfo& detached_program_info() {
    return one<DetachedProgramInfo>();
}
MediaSessions& detached_media_sessions() {
    return one<DetachedMediaSessions>();
}
Clipboard& detached_clipboard() {
    return one<DetachedClipboard>();
}
CurtainWindows& detached_curtain() {
    return one<DetachedCurtain>();
}

}  // namespace zm::platform

#include "platform/linux/proc_processes.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/utf8.hpp"

namespace zm::platform::linux_proc {
namespace {

namespace fs = std::filesystem;

// A process told to end gets this long to tidy up before it is killed, and as long again to go.
constexpr auto END_GRACE = std::chrono::milliseconds(1500);
// The kernel's mark of its own threads, in the flags of /proc/<pid>/stat.
constexpr unsigned long PF_KTHREAD = 0x00200000;

// The init system, the display servers, the session managers and shells of the common
// desktops, the services the session runs on, and this program.
constexpr std::string_view PROTECTED_NAMES[] = {
    "init",           "systemd",   "systemd-logind", "dbus-daemon",  "dbus-broker",  "xorg",
    "xwayland",       "gdm",       "gdm3",           "sddm",         "lightdm",      "gnome-session-binary",
    "gnome-shell",    "ksmserver", "plasmashell",    "kwin_x11",     "kwin_wayland", "xfce4-session",
    "xfwm4",          "lxsession", "cinnamon",       "mate-session", "pipewire",     "pulseaudio",
    "zolmar-desktop",
};

std::string read_first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

bool is_kernel_thread(const fs::path& dir) {
    // The command name in field 2 may hold blanks and parentheses: the fields after it are read
    // from its last closing parenthesis.
    const std::string stat = read_first_line(dir / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    unsigned long flags = 0;
    for (int field = 3; field < 9 && fields >> skipped; ++field) {
    }
    return (fields >> flags) && (flags & PF_KTHREAD);
}

std::optional<ProcessFacts> read_process(std::uint32_t pid) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    ProcessFacts facts;
    facts.pid = pid;
    std::string image = fs::read_symlink(dir / "exe", ec).string();
    if (!ec) {
        // A program replaced on disk while it runs keeps its old path with this mark.
        constexpr std::string_view DELETED = " (deleted)";
        if (image.ends_with(DELETED)) image.resize(image.size() - DELETED.size());
        facts.image_path = utf8::make_valid(image);
        facts.name = utf8::make_valid(fs::path(image).filename().string());
    }
    if (facts.name.empty()) facts.name = utf8::make_valid(read_first_line(dir / "comm"));
    // A running process always has a name: without one it ended while being read.
    if (facts.name.empty()) return std::nullopt;
    std::ifstream statm(dir / "statm");
    std::uint64_t size = 0, resident = 0;
    if (statm >> size >> resident)
        facts.resident_bytes = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return facts;
}

int pidfd_open(std::uint32_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool send_signal(int pidfd, int signal) {
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// True when the process ended within the time.
bool wait_for_exit(int pidfd, std::chrono::milliseconds time) {
    pollfd p{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, static_cast<int>(time.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<ProcessFacts> ProcProcesses::list() const {
    std::vector<ProcessFacts> rows;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const auto pid = parse_pid(entry.path().filename().string());
        if (!pid || is_kernel_thread(entry.path())) continue;
        // A process that ends while being read is simply left out.
        if (auto facts = read_process(*pid)) rows.push_back(std::move(*facts));
    }
    return rows;
}

std::optional<ProcessFacts> ProcProcesses::find(std::uint32_t pid) const {
    if (pid == 0) return std::nullopt;
    return read_process(pid);
}

std::uint32_t ProcProcesses::own_pid() const {
    return static_cast<std::uint32_t>(getpid());
}

std::span<const std::string_view> ProcProcesses::protected_names() const {
    return PROTECTED_NAMES;
}

std::expected<void, EndFailure> ProcProcesses::terminate(std::uint32_t pid, std::string_view name) {
    if (pid == 0) return std::unexpected(EndFailure::not_opened);
    const Fd pidfd(pidfd_open(pid));
    if (pidfd.get() < 0) return std::unexpected(EndFailure::not_opened);
    // Read what runs under the pid, then make sure the process held open is still alive: a live
    // process keeps its pid, so what was read was that very process.
    const auto facts = read_process(pid);
    if (!facts || !send_signal(pidfd.get(), 0) || facts->name != name)
        return std::unexpected(EndFailure::not_opened);
    if (!send_signal(pidfd.get(), SIGTERM)) return std::unexpected(EndFailure::not_opened);
    if (wait_for_exit(pidfd.get(), END_GRACE)) return {};
    if (send_signal(pidfd.get(), SIGKILL) && wait_for_exit(pidfd.get(), END_GRACE)) return {};
    return std::unexpected(EndFailure::refused);
}

}  // namespace zm::platform::linux_proc

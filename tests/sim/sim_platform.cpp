#include "sim/sim_platform.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "base/files.hpp"
#include "base/json.hpp"

namespace zm::sim {
namespace {

using namespace platform;

OrderedJson record_json(const InputRecord& record) {
    if (const auto* key = std::get_if<KeyboardInput>(&record))
        return {{"kind", "key"},
                {"vk", key->virtual_key},
                {"scan", key->scan},
                {"flags", key->flags},
                {"extra", key->extra_info}};
    const auto& mouse = std::get<MouseInput>(record);
    return {{"kind", "mouse"},          {"dx", mouse.dx},       {"dy", mouse.dy},
            {"data", mouse.mouse_data}, {"flags", mouse.flags}, {"extra", mouse.extra_info}};
}

// Set-1 scan codes of a US keyboard for the keys the program names.
const std::map<std::uint16_t, std::uint16_t>& scan_codes() {
    static const std::map<std::uint16_t, std::uint16_t> table = [] {
        std::map<std::uint16_t, std::uint16_t> t{
            {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x13, 0x45},
            {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47},
            {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x54}, {0x2D, 0x52}, {0x2E, 0x53},
            {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53},
            {0x6F, 0x35}, {0x90, 0x45}, {0x91, 0x46}, {0xA1, 0x36}, {0xA3, 0x1D}, {0xA5, 0x38}, {0xBA, 0x27},
            {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A},
            {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28},
        };
        const char* rows = "QWERTYUIOP\0ASDFGHJKL\0ZXCVBNM";
        const std::uint16_t starts[] = {0x10, 0x1E, 0x2C};
        for (int row = 0, i = 0; row < 3; ++row, ++i)
            for (std::uint16_t scan = starts[row]; rows[i] != '\0'; ++i, ++scan)
                t[static_cast<std::uint16_t>(rows[i])] = scan;
        for (std::uint16_t d = 1; d <= 9; ++d)
            t[static_cast<std::uint16_t>(0x30 + d)] = static_cast<std::uint16_t>(0x01 + d);
        t[0x30] = 0x0B;
        for (std::uint16_t f = 0; f < 10; ++f)
            t[static_cast<std::uint16_t>(0x70 + f)] = static_cast<std::uint16_t>(0x3B + f);
        t[0x7A] = 0x57;
        t[0x7B] = 0x58;
        for (std::uint16_t n = 0; n < 10; ++n) {
            static constexpr std::uint16_t NUMPAD[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                       0x4C, 0x4D, 0x47, 0x48, 0x49};
            t[static_cast<std::uint16_t>(0x60 + n)] = NUMPAD[n];
        }
        return t;
    }();
    return table;
}

}  // namespace

std::optional<Point> SimPointer::position() const {
    std::optional<Point> position;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        position = position_;
        hook = std::exchange(on_next_read_, nullptr);
    }
    if (hook) hook();
    return position;
}

void SimPointer::on_next_read(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    on_next_read_ = std::move(f);
}

DesktopRect SimPointer::virtual_desktop() const {
    std::lock_guard lock(mutex_);
    return desktop_;
}

void SimPointer::set_position(std::optional<Point> point) {
    std::lock_guard lock(mutex_);
    position_ = point;
}

void SimPointer::set_virtual_desktop(DesktopRect rect) {
    std::lock_guard lock(mutex_);
    desktop_ = rect;
}

void SimPointer::apply(const MouseInput& move) {
    if (!(move.flags & MOUSEEVENTF_MOVE)) return;
    std::lock_guard lock(mutex_);
    if (!position_) return;
    if (move.flags & MOUSEEVENTF_ABSOLUTE) {
        auto to_pixel = [](std::int32_t absolute, std::int32_t origin, std::int32_t extent) {
            const double span = std::max(extent - 1, 1);
            return origin + static_cast<std::int32_t>(std::lround(absolute * span / 65535.0));
        };
        position_ = Point{to_pixel(move.dx, desktop_.left, desktop_.width),
                          to_pixel(move.dy, desktop_.top, desktop_.height)};
        return;
    }
    // A relative move stops at the edges of the desktop, however far it asks to go.
    auto moved = [](std::int32_t at, std::int32_t by, std::int32_t origin, std::int32_t extent) {
        const std::int64_t last = static_cast<std::int64_t>(origin) + std::max(extent - 1, 0);
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(at) + by, origin, last));
    };
    position_ = Point{moved(position_->x, move.dx, desktop_.left, desktop_.width),
                      moved(position_->y, move.dy, desktop_.top, desktop_.height)};
}

bool SimKeyState::is_down(std::uint16_t virtual_key) const {
    std::function<void(std::uint16_t)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = on_read_;
    }
    if (observer) observer(virtual_key);
    std::lock_guard lock(mutex_);
    if (held_.contains(virtual_key)) return true;
    // The generic codes answer for either side, as the desktop reports them.
    switch (virtual_key) {
        case 0x10:
            return held_.contains(0xA0) || held_.contains(0xA1);
        case 0x11:
            return held_.contains(0xA2) || held_.contains(0xA3);
        case 0x12:
            return held_.contains(0xA4) || held_.contains(0xA5);
        default:
            return false;
    }
}

void SimKeyState::set_held(std::set<std::uint16_t> keys) {
    std::lock_guard lock(mutex_);
    held_ = std::move(keys);
}

void SimKeyState::on_read(std::function<void(std::uint16_t)> observer) {
    std::lock_guard lock(mutex_);
    on_read_ = std::move(observer);
}

std::uint16_t SimKeyboardLayout::scan_code(std::uint16_t virtual_key) const {
    const auto it = scan_codes().find(virtual_key);
    return it == scan_codes().end() ? 0 : it->second;
}

std::uint16_t SimKeyboardLayout::key_for_unit(char16_t unit) const {
    constexpr std::uint16_t SHIFT = 0x100;
    if (unit >= u'a' && unit <= u'z') return static_cast<std::uint16_t>(unit - u'a' + 0x41);
    if (unit >= u'A' && unit <= u'Z') return static_cast<std::uint16_t>(SHIFT | (unit - u'A' + 0x41));
    if (unit >= u'0' && unit <= u'9') return static_cast<std::uint16_t>(unit);
    static const std::map<char16_t, std::uint16_t> others{
        {u' ', 0x20},         {u'\t', 0x09},        {u';', 0xBA},         {u'=', 0xBB},
        {u',', 0xBC},         {u'-', 0xBD},         {u'.', 0xBE},         {u'/', 0xBF},
        {u'`', 0xC0},         {u'[', 0xDB},         {u'\\', 0xDC},        {u']', 0xDD},
        {u'\'', 0xDE},        {u':', SHIFT | 0xBA}, {u'+', SHIFT | 0xBB}, {u'<', SHIFT | 0xBC},
        {u'_', SHIFT | 0xBD}, {u'>', SHIFT | 0xBE}, {u'?', SHIFT | 0xBF}, {u'~', SHIFT | 0xC0},
        {u'{', SHIFT | 0xDB}, {u'|', SHIFT | 0xDC}, {u'}', SHIFT | 0xDD}, {u'"', SHIFT | 0xDE},
        {u'!', SHIFT | 0x31}, {u'@', SHIFT | 0x32}, {u'#', SHIFT | 0x33}, {u'$', SHIFT | 0x34},
        {u'%', SHIFT | 0x35}, {u'^', SHIFT | 0x36}, {u'&', SHIFT | 0x37}, {u'*', SHIFT | 0x38},
        {u'(', SHIFT | 0x39}, {u')', SHIFT | 0x30},
    };
    const auto it = others.find(unit);
    return it == others.end() ? NO_KEY : it->second;
}

std::size_t SimInputSink::send_input(std::span<const InputRecord> batch) {
    std::size_t inserted = batch.size();
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (accept_) inserted = std::min(inserted, *accept_);
        batches_.emplace_back(batch.begin(), batch.end());
        hook = std::exchange(on_next_send_, nullptr);
    }
    for (std::size_t i = 0; i < inserted; ++i)
        if (const auto* mouse = std::get_if<MouseInput>(&batch[i])) pointer_.apply(*mouse);
    if (hook) hook();
    if (output_) {
        OrderedJson records = OrderedJson::array();
        for (const auto& record : batch) records.push_back(record_json(record));
        output_->line(dump(OrderedJson{{"ev", "input"}, {"inserted", inserted}, {"records", records}}));
    }
    return inserted;
}

std::vector<std::vector<InputRecord>> SimInputSink::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

void SimInputSink::clear() {
    std::lock_guard lock(mutex_);
    batches_.clear();
}

void SimInputSink::on_next_send(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    on_next_send_ = std::move(f);
}

void SimInputSink::accept_at_most(std::optional<std::size_t> count) {
    std::lock_guard lock(mutex_);
    accept_ = count;
}

bool SimPower::schedule_shutdown(std::uint64_t seconds, const std::string& message) {
    const bool ok = record("schedule " + std::to_string(seconds), "schedule_shutdown",
                           {{"seconds", seconds}, {"message", message}});
    if (ok) {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    return ok;
}

platform::ShutdownCancel SimPower::cancel_shutdown() {
    bool was_pending = false;
    {
        std::lock_guard lock(mutex_);
        was_pending = pending_;
    }
    if (!record("cancel", "cancel_shutdown", {{"pending", was_pending}}))
        return platform::ShutdownCancel::failed;
    std::lock_guard lock(mutex_);
    pending_ = false;
    return was_pending ? platform::ShutdownCancel::cancelled : platform::ShutdownCancel::none_pending;
}

std::vector<std::string> SimPower::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SimPower::set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    all_failing_ = failing;
    failing_.clear();
}

void SimPower::fail_only(std::set<std::string> actions) {
    std::lock_guard lock(mutex_);
    all_failing_ = false;
    failing_ = std::move(actions);
}

bool SimPower::record(std::string call, const char* op, const OrderedJson& details) {
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        ok = !all_failing_ && !failing_.contains(call.substr(0, call.find(' ')));
        calls_.push_back(std::move(call));
    }
    if (!output_) return ok;
    OrderedJson line{{"ev", "power"}, {"op", op}};
    for (const auto& [key, value] : details.items()) line[key] = value;
    line["ok"] = ok;
    output_->line(dump(line));
    return ok;
}

std::expected<void, std::string> SimProgramStarter::start(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args) {
    std::string error;
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        error = failure_;
        observer = on_start_;
    }
    if (observer) observer();
    if (error.empty()) {
        std::error_code ignored;
        const auto content = files::read_all(program);
        const auto permissions = std::filesystem::status(program, ignored).permissions();
        {
            std::lock_guard lock(mutex_);
            started_.push_back({args, content.value_or(""), permissions});
        }
        std::filesystem::remove_all(program.parent_path(), ignored);
    }
    if (output_) {
        OrderedJson line{{"ev", "installer"}, {"argv", args}, {"ok", error.empty()}};
        if (!error.empty()) line["error"] = error;
        output_->line(dump(line));
    }
    if (!error.empty()) return std::unexpected(error);
    return {};
}

std::expected<void, std::string> SimProgramStarter::check(const std::filesystem::path& program) {
    std::string error;
    {
        std::lock_guard lock(mutex_);
        ++checks_;
        error = check_failure_;
    }
    if (error.empty() && ::access(program.c_str(), X_OK) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        if (output_) output_->line(dump(OrderedJson{{"ev", "installer_check"}, {"ok", false}, {"error", error}}));
        return std::unexpected(error);
    }
    return {};
}

void SimProgramStarter::refuse_check_with(std::string error) {
    std::lock_guard lock(mutex_);
    check_failure_ = std::move(error);
}

std::size_t SimProgramStarter::checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

void SimProgramStarter::on_start(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    on_start_ = std::move(observer);
}

std::vector<SimProgramStarter::Started> SimProgramStarter::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void SimProgramStarter::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

}  // namespace zm::sim

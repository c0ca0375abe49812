#include "sim/sim_screen.hpp"

#include <cstring>

namespace zm::sim {

SimScreen::SimScreen() : monitors_{{0, 0, 1920, 1080, true}} {}

std::vector<platform::MonitorRect> SimScreen::monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
}

bool SimScreen::input_desktop_is_default() const {
    std::lock_guard lock(mutex_);
    return !secure_;
}

std::shared_ptr<const platform::CursorShape> SimScreen::cursor() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

SimScreen::Colour SimScreen::pixel(std::int32_t x, std::int32_t y) const {
    for (auto it = painted_.rbegin(); it != painted_.rend(); ++it) {
        const auto& r = it->rect;
        if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return it->colour;
    }
    return fill_;
}

std::expected<void, std::string> SimScreen::copy_area(
    const platform::DesktopRect& area, const std::function<void(const platform::PixelView&)>& use) {
    std::lock_guard lock(mutex_);
    if (!copy_error_.empty()) return std::unexpected(copy_error_);
    ++copies_;
    const std::size_t width = static_cast<std::size_t>(std::max(area.width, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(area.height, 0));
    scratch_.resize(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const Colour c =
                pixel(area.left + static_cast<std::int32_t>(x), area.top + static_cast<std::int32_t>(y));
            std::memcpy(scratch_.data() + (y * width + x) * 4, &c, 4);
        }
    }
    use({scratch_.data(), scratch_.size(), static_cast<std::uint32_t>(width),
         static_cast<std::uint32_t>(height), width * 4});
    return {};
}

std::optional<std::uint64_t> SimScreen::change_mark(const platform::DesktopRect& area) {
    std::lock_guard lock(mutex_);
    if (!report_changes_) return std::nullopt;
    return changes_.mark(area);
}

void SimScreen::report_changes(bool report) {
    std::lock_guard lock(mutex_);
    report_changes_ = report;
}

void SimScreen::set_monitors(std::vector<platform::MonitorRect> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    changes_.everything();
}

void SimScreen::set_secure(bool secure) {
    std::lock_guard lock(mutex_);
    secure_ = secure;
}

void SimScreen::set_cursor(std::shared_ptr<const platform::CursorShape> cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = std::move(cursor);
}

void SimScreen::fill(Colour colour) {
    std::lock_guard lock(mutex_);
    fill_ = colour;
    painted_.clear();
    changes_.everything();
}

void SimScreen::paint(const platform::DesktopRect& rect, Colour colour) {
    std::lock_guard lock(mutex_);
    painted_.push_back({rect, colour});
    changes_.drawn(rect);
}

void SimScreen::fail_copies(std::string error) {
    std::lock_guard lock(mutex_);
    copy_error_ = std::move(error);
}

std::shared_ptr<platform::CursorShape> solid_cursor(platform::Point position, std::int32_t side,
                                                    std::uint32_t handle, SimScreen::Colour colour) {
    auto shape = std::make_shared<platform::CursorShape>();
    shape->position = position;
    shape->width = side;
    shape->height = side;
    shape->handle = handle;
    shape->pixels.resize(std::size_t(side) * side * 4);
    for (std::size_t i = 0; i < shape->pixels.size(); i += 4)
        std::memcpy(shape->pixels.data() + i, &colour, 4);
    return shape;
}

}  // namespace zm::sim

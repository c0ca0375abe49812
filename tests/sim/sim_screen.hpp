#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/change_marks.hpp"
#include "platform/screen.hpp"

namespace zm::sim {

// A desktop with known pixels: one fill colour, with rectangles painted over it (later ones on
// top). Colours are B, G, R, A.
class SimScreen final : public platform::Screen {
public:
    using Colour = std::uint32_t;  // 0xAARRGGBB, stored little-endian as B, G, R, A

    SimScreen();

    std::vector<platform::MonitorRect> monitors() const override;
    bool input_desktop_is_default() const override;
    std::shared_ptr<const platform::CursorShape> cursor() const override;
    std::expected<void, std::string> copy_area(
        const platform::DesktopRect& area,
        const std::function<void(const platform::PixelView&)>& use) override;
    // nullopt unless changes are reported; then the area's mark, moved by fills, monitor changes
    // and paints that touch it.
    std::optional<std::uint64_t> change_mark(const platform::DesktopRect& area) override;

    void set_monitors(std::vector<platform::MonitorRect> monitors);
    void set_secure(bool secure);
    // nullptr hides the pointer.
    void set_cursor(std::shared_ptr<const platform::CursorShape> cursor);
    void fill(Colour colour);
    void paint(const platform::DesktopRect& rect, Colour colour);
    // Every copy fails with this text from now on; empty: copies work again.
    void fail_copies(std::string error);
    // Whether the screen reports a change mark, as a desktop that tracks its drawing does.
    void report_changes(bool report);
    // How many copies were made.
    std::size_t copies() const { return copies_; }

private:
    struct Painted {
        platform::DesktopRect rect;
        Colour colour;
    };
    Colour pixel(std::int32_t x, std::int32_t y) const;

    mutable std::mutex mutex_;
    std::vector<platform::MonitorRect> monitors_;
    bool secure_ = false;
    std::shared_ptr<const platform::CursorShape> cursor_;
    Colour fill_ = 0xFF202020;
    std::vector<Painted> painted_;
    std::string copy_error_;
    bool report_changes_ = false;
    platform::ChangeMarks changes_;
    std::vector<std::uint8_t> scratch_;
    std::atomic<std::size_t> copies_{0};
};

// A pointer shape of one colour, fully opaque.
std::shared_ptr<platform::CursorShape> solid_cursor(platform::Point position, std::int32_t side,
                                                    std::uint32_t handle, SimScreen::Colour colour);

}  // namespace zm::sim

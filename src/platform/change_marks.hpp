#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pointer.hpp"

namespace zm::platform {

// Marks that move when something is drawn within an area of the desktop, one per area asked
// about: what is drawn on one monitor leaves another's mark still. Marks are unique over all areas,
// so a reading never equals a mark taken of another area. Not thread-safe: its owner locks.
class ChangeMarks {
public:
    // The area's mark; an area not asked about before gets a new one.
    std::uint64_t mark(const DesktopRect& area);
    // Something was drawn within `rect`.
    void drawn(const DesktopRect& rect);
    // Something may have been drawn anywhere (a new monitor layout, a lost track of drawing).
    void everything();

private:
    struct Area {
        DesktopRect rect;
        std::uint64_t mark;
    };
    // A desktop has a few monitors; past this many areas, the oldest asked about are forgotten.
    static constexpr std::size_t MAX_AREAS = 16;

    std::vector<Area> areas_;
    std::uint64_t last_ = 0;
};

}  // namespace zm::platform

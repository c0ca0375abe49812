#include "platform/change_marks.hpp"

#include <algorithm>

namespace zm::platform {
namespace {

bool overlap(const DesktopRect& a, const DesktopRect& b) {
    const auto right = [](const DesktopRect& r) { return std::int64_t{r.left} + r.width; };
    const auto bottom = [](const DesktopRect& r) { return std::int64_t{r.top} + r.height; };
    return a.left < right(b) && b.left < right(a) && a.top < bottom(b) && b.top < bottom(a);
}

}  // namespace

std::uint64_t ChangeMarks::mark(const DesktopRect& area) {
    const auto known = std::ranges::find(areas_, area, &Area::rect);
    if (known != areas_.end()) return known->mark;
    if (areas_.size() == MAX_AREAS) areas_.erase(areas_.begin());
    areas_.push_back({area, ++last_});
    return last_;
}

void ChangeMarks::drawn(const DesktopRect& rect) {
    for (Area& area : areas_)
        if (overlap(area.rect, rect)) area.mark = ++last_;
}

void ChangeMarks::everything() {
    for (Area& area : areas_) area.mark = ++last_;
}

}  // namespace zm::platform

#pragma once

#include <atomic>
#include <cstdint>

#include "base/guarded.hpp"

namespace zm::popup {

inline constexpr double POPUP_START_HEIGHT = 148;

// The notification pop-up's state: grown by the pop-up window's own code.
struct PopupState {
    Guarded<double> requested_height{POPUP_START_HEIGHT};
    std::atomic<std::uint64_t> last_card_id{0};
    std::atomic<bool> page_loaded{false};
};

}  // namespace zm::popup

#pragma once

#include "platform/duplication.hpp"

namespace zm::platform::win32 {

// Desktop duplication on a Direct3D 11 device: the output whose desktop rectangle is the
// monitor's, in its unrotated form, with a CPU-readable staging copy of its picture.
class DxgiDuplication final : public Duplication {
public:
    std::unique_ptr<DuplicatedOutput> open(const DesktopRect& monitor) override;
};

}  // namespace zm::platform::win32

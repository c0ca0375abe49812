#pragma once

#include <string>
#include <string_view>

namespace zm::remote::lan {

// The text as a QR code (error correction M, smallest version) drawn as an SVG image of at
// least 200 by 200 pixels with a 4-module quiet zone; empty when the text does not fit.
std::string qr_svg(std::string_view text);

}  // namespace zm::remote::lan

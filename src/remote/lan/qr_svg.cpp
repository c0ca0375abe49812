#include "remote/lan/qr_svg.hpp"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace zm::remote::lan {
namespace {

constexpr int QUIET_ZONE = 4;
constexpr int MIN_IMAGE_PX = 200;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string qr_svg(std::string_view text) {
    const std::string input(text);
    // Byte mode, so that the text comes back exactly as given; version 0 asks for the smallest.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M));
    if (!code) return {};
    const int modules = code->width;
    const int side = modules + 2 * QUIET_ZONE;
    const int px = std::max(1, (MIN_IMAGE_PX + side - 1) / side);
    const std::string size = std::to_string(side * px);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
                      "\" viewBox=\"0 0 " + size + " " + size + "\" shape-rendering=\"crispEdges\">";
    svg +=
        "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#fff8ee\"/><path fill=\"#120b10\" d=\"";
    const std::string cell = std::to_string(px);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if ((code->data[y * modules + x] & 1) == 0) continue;
            svg += "M" + std::to_string((x + QUIET_ZONE) * px) + " " + std::to_string((y + QUIET_ZONE) * px) +
                   "h" + cell + "v" + cell + "h-" + cell + "z";
        }
    }
    svg += "\"/></svg>";
    return svg;
}

}  // namespace zm::remote::lan

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zm::remote::lan {

// The phone page's bytes, built into the program from pages/phone.html.
extern const std::span<const std::uint8_t> PHONE_PAGE_HTML;

inline std::string_view phone_page_html() {
    return {reinterpret_cast<const char*>(PHONE_PAGE_HTML.data()), PHONE_PAGE_HTML.size()};
}

}  // namespace zm::remote::lan

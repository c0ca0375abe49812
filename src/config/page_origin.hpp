#pragma once

#include <string>
#include <utility>

namespace zm::config {

// Where a calling page comes from: served by the program itself, or a page at a full URL.
struct PageOrigin {
    bool local = false;
    std::string url;  // the page's full URL when not local

    static PageOrigin local_page() { return {true, {}}; }
    static PageOrigin remote(std::string url) { return {false, std::move(url)}; }
};

}  // namespace zm::config

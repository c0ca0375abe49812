#include "base/http_head.hpp"

#include "base/url.hpp"

namespace zm {

std::string without_header(std::string_view message, std::string_view name) {
    const std::size_t blank = message.find("\r\n\r\n");
    const std::size_t head_end = blank == std::string_view::npos ? message.size() : blank + 2;
    const std::string wanted = ascii_lower(name);
    std::string out;
    out.reserve(message.size());
    std::size_t start = 0;
    bool first = true;
    while (start < head_end) {
        std::size_t end = message.find("\r\n", start);
        end = end == std::string_view::npos || end >= head_end ? head_end : end + 2;
        const std::string_view line = message.substr(start, end - start);
        const std::size_t colon = line.find(':');
        const bool drop =
            !first && colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == wanted;
        if (!drop) out.append(line);
        first = false;
        start = end;
    }
    out.append(message.substr(head_end));
    return out;
}

}  // namespace zm

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zm::remote::lan {

// What the server does with the first request of a connection.
enum class Route { page, health, websocket, not_found };

// Reads the opening bytes of a connection as browsers and phones send them: a method of "GET"
// in any case, the path before any "?", and for "/ws" an "Upgrade: websocket" header.
Route route_request(std::string_view head);

// The value of a header (name compared ignoring case, value trimmed), if present.
std::optional<std::string> header_value(std::string_view head, std::string_view name);

// A complete answer: the head, which forbids caching and keeping the connection, then the body.
std::string http_response(std::string_view status, std::string_view content_type, std::string_view body);

std::string not_found_response();
std::string health_response();
std::string page_response();

}  // namespace zm::remote::lan

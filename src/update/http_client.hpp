#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.hpp"

namespace zm::update {

// Bounds of one request, redirects included. A stalled peer ends the request with an error
// instead of holding the caller for ever.
struct HttpLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // Slower than this many bytes a second for this long aborts the transfer.
    long low_speed_bytes = 512;
    std::chrono::seconds low_speed_time{60};
    std::chrono::milliseconds total{std::chrono::minutes(30)};
    int max_redirects = 10;
};

// Which peers a request may reach and which extra certificate it trusts.
struct HttpPolicy {
    // Tests only: plain http to a loopback address besides https.
    bool allow_loopback_http = false;
    // Test builds only: a certificate trusted for the listed hosts, in place of the system's.
    std::optional<std::string> trusted_certificate;
    std::vector<std::string> trusted_hosts;
};

struct HttpResponse {
    long status = 0;
    Bytes body;  // only for a 2xx status
};

// GET with the Accept and User-Agent headers, following at most `limits.max_redirects`
// redirects, each checked against the policy, within the limits. A body longer than `max_body` (or announced
// so by Content-Length) fails the request before it is read. The error is the HTTP client's text.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  std::size_t max_body, const HttpPolicy& policy,
                                                  const HttpLimits& limits);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// Whether the policy lets a request (or a redirect) go to the URL; the error says why not.
std::expected<void, std::string> check_url_allowed(std::string_view url, const HttpPolicy& policy);

}  // namespace zm::update

#include "update/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/url.hpp"
#include "config/app_context.hpp"

namespace zm::update {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer collects: the body of a 2xx answer up to the cap; anything else is not read.
struct Transfer {
    CURL* handle;
    std::size_t max_body;
    Bytes body;
    bool over_cap = false;
    bool skipped = false;  // a non-2xx answer whose body was not wanted
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        transfer.skipped = true;
        return 0;
    }
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.max_body) {
        transfer.over_cap = true;
        return 0;
    }
    transfer.body.insert(transfer.body.end(), data, data + bytes);
    return bytes;
}

// An address literal only: a name such as "127.example.com" may resolve anywhere.
bool is_loopback_host(std::string_view host) {
    if (host == "[::1]") return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string user_agent() {
    return "zolmar-updater/" + std::string(config::APP_VERSION);
}

}  // namespace

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

std::expected<void, std::string> check_url_allowed(std::string_view text, const HttpPolicy& policy) {
    const auto url = parse_web_url(text);
    if (!url) return std::unexpected("invalid URL \"" + std::string(text) + "\": " + url.error());
    if (url->scheme() == "https" && url->has_host() && !url->host().empty()) return {};
    if (url->scheme() == "http" && policy.allow_loopback_http && is_loopback_host(url->host())) return {};
    return std::unexpected("refused to request \"" + std::string(text) + "\": only https is allowed");
}

std::expected<HttpResponse, std::string> http_get(const std::string& start_url, std::string_view accept,
                                                  std::size_t max_body, const HttpPolicy& policy,
                                                  const HttpLimits& limits) {
    global_init();
    const auto deadline = Clock::now() + limits.total;
    std::string url = start_url;
    for (int redirects = 0;; ++redirects) {
        if (auto allowed = check_url_allowed(url, policy); !allowed) return std::unexpected(allowed.error());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::unexpected("Timeout was reached");

        std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
        if (!handle) return std::unexpected("the HTTP client could not be started");
        CURL* h = handle.get();
        std::unique_ptr<curl_slist, HeaderListDeleter> headers(
            curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str()));
        Transfer transfer{.handle = h, .max_body = max_body, .body = {}};
        char error[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent().c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Redirects are followed here, one checked hop at a time.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, policy.allow_loopback_http ? "http,https" : "https");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (policy.trusted_certificate) {
            const auto parsed = parse_web_url(url);
            const std::string host = parsed ? std::string(parsed->host()) : std::string();
            for (const auto& trusted : policy.trusted_hosts)
                if (host == trusted) curl_easy_setopt(h, CURLOPT_CAINFO, policy.trusted_certificate->c_str());
        }

        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_FILESIZE_EXCEEDED || transfer.over_cap)
            return std::unexpected("the response is larger than the limit of " + std::to_string(max_body) +
                                   " bytes");
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.skipped))
            return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
        if (status >= 300 && status <= 399 && status != 304) {
            char* next = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
            if (next) {
                if (redirects >= limits.max_redirects)
                    return std::unexpected("Maximum (" + std::to_string(limits.max_redirects) +
                                           ") redirects followed");
                url = next;
                continue;
            }
        }
        HttpResponse response{.status = status, .body = {}};
        if (status >= 200 && status <= 299) response.body = std::move(transfer.body);
        return response;
    }
}

}  // namespace zm::update

// Harness operation that shows how the program reads a URL, for comparison with a browser's.
#include "base/url.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

OrderedJson optional_text(const std::optional<std::string>& text) {
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// {"op":"parse_url","url":"...","base":"..."}: prints {"ev":"url","ok":true,"href",...} with
// every component as parsed (null where absent), or {"ev":"url","ok":false,"error"}.
std::expected<void, std::string> parse_url(Harness& h, const Json& op) {
    if (!op.contains("url") || !op["url"].is_string() || (op.contains("base") && !op["base"].is_string()))
        return std::unexpected("needs a string \"url\" and an optional string \"base\"");
    std::optional<Url> base;
    if (op.contains("base")) {
        auto parsed = parse_web_url(op["base"].get<std::string>());
        if (!parsed) return std::unexpected("base: " + parsed.error());
        base = std::move(*parsed);
    }
    const auto url = parse_web_url(op["url"].get<std::string>(), base ? &*base : nullptr);
    OrderedJson line{{"ev", "url"}, {"ok", url.has_value()}};
    if (!url) {
        line["error"] = url.error();
    } else {
        line["href"] = url->href();
        line["scheme"] = url->scheme();
        line["username"] = url->username();
        line["password"] = url->password();
        line["host"] = url->has_host() ? OrderedJson(std::string(url->host())) : OrderedJson(nullptr);
        line["port"] = url->port() ? OrderedJson(*url->port()) : OrderedJson(nullptr);
        line["path"] = url->path();
        line["query"] = optional_text(url->query());
        line["fragment"] = optional_text(url->fragment());
    }
    h.output().line(dump(line));
    return {};
}

const RegisterOperation PARSE_URL{"parse_url", parse_url};

}  // namespace
}  // namespace zm::sim

#include "shell/load_failure_page.hpp"

#include <cstdio>

#include "base/encoding.hpp"

namespace zm::shell {
namespace {

std::string css_colour(const Rgba& c) {
    char text[32];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// Light text on a dark background and dark text on a light one.
Rgba text_colour_on(const Rgba& background) {
    const double luminance = 0.2126 * background.r + 0.7152 * background.g + 0.0722 * background.b;
    return luminance < 128 ? Rgba{236, 232, 244} : Rgba{24, 20, 32};
}

}  // namespace

std::string load_failure_page(const std::string& url, const std::string& reason,
                              std::optional<Rgba> background) {
    const Rgba back = background.value_or(Rgba{255, 255, 255});
    const std::string fore = css_colour(text_colour_on(back));
    const std::string address = xml_escape(url);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
           "'unsafe-inline'\">"
           "<title>Cannot reach the page</title><style>"
           "html,body{margin:0;height:100%;background:" +
           css_colour(back) + ";color:" + fore +
           ";font:15px/1.5 system-ui,sans-serif}"
           "main{max-width:34em;margin:0 auto;padding:18vh 2em 0}"
           "h1{font-size:1.4em;font-weight:600;margin:0 0 .6em}"
           ".where{word-break:break-all;opacity:.8}"
           "a{display:inline-block;margin-top:1.4em;padding:.5em 1.6em;border:1px solid " +
           fore + ";border-radius:6px;color:" + fore +
           ";text-decoration:none}"
           "</style></head><body><main><h1>Cannot reach the page</h1>"
           "<p class=\"where\" id=\"address\">" +
           address + "</p><p id=\"reason\">" + xml_escape(reason) + "</p><a id=\"retry\" href=\"" + address +
           "\">Retry</a></main></body></html>";
}

}  // namespace zm::shell

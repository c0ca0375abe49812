#include "shell/gtk/web_extension/navigation_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm::shell::gtk {
namespace {

TEST(NavigationGate, OnlyTheProgramsOwnOriginsAreReachedByAMainFrame) {
    const std::vector<std::string> allowed{"https://zolmar.app"};
    const struct {
        std::string_view url;
        bool leaves;
    } cases[] = {
        {"https://zolmar.app/?src=desktop", true},
        {"https://ZOLMAR.app/k/abc", true},
        {"https://zolmar.app:443/x", true},
        {"https://zolmar.app:8443/x", false},
        {"http://zolmar.app/x", false},  // cleartext, even to the service host
        {"https://example.com/form", false},
        {"HTTP://example.com/", false},
        {"https://zolmar.app.example.com/", false},
        {"https://user@example.com/?zolmar.app", false},
        {"https:", false},
        // Read as browsers read them: a "%" that starts no escape is kept as it is.
        {"https://zolmar.app/50%off", true},
        {"https://zolmar.app/x?q=100%", true},
        {"https://zolmar.app/x#100%", true},
        {"https://zolmar.app/x?q=%zz", true},
        {"https://example.com/x?q=100%", false},
        // Nothing of these goes to a server.
        {"zolmar-app://localhost/popup.html", true},
        {"about:blank", true},
        {"blob:https://zolmar.app/1234", true},
        {"data:text/html,hi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(main_frame_request_may_leave(c.url, allowed), c.leaves) << c.url;
    EXPECT_FALSE(main_frame_request_may_leave("https://zolmar.app/", {}));
}

// Written as the engine writes a document's own origin (`self.origin`), which the extension
// compares with the origin of the document's URL.
TEST(NavigationGate, OriginsAreWrittenAsTheEngineWritesThem) {
    const struct {
        std::string_view url;
        std::string_view origin;
    } cases[] = {
        {"https://Zolmar.App:443/a?b#c", "https://zolmar.app"},
        {"HTTPS://ZOLMAR.APP/", "https://zolmar.app"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"https://127.0.0.1/x?q=100%#%zz", "https://127.0.0.1"},
        {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example"},
        {"https://B\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example"},
        {"https://[0:0::1]:443/", "https://[::1]"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"https://user:secret@zolmar.app/", "https://zolmar.app"},
        {"https://zol%mar.app/", ""},
        {"about:blank", ""},
        {"not a url", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(NavigationGate, TheMainFramesOwnLoadIsADocumentsRequestForThePagesAddress) {
    const std::string_view page = "https://elsewhere.example/out?via=link";
    const std::string_view other = "https://elsewhere.example/other";
    const struct {
        std::string_view target;
        std::optional<std::string_view> redirected_from;
        std::optional<std::string_view> destination;
        bool main_frame;
    } cases[] = {
        {page, std::nullopt, "document", true},
        {other, page, "document", true},  // a redirect of the page's load
        // The page's address is still that of a load the window refused: its own requests for it.
        {page, std::nullopt, "empty", false},
        {page, std::nullopt, "image", false},
        {page, std::nullopt, "iframe", false},
        {other, page, "empty", false},
        {other, std::nullopt, "document", false},
        // An engine that names no destination: the address alone.
        {page, std::nullopt, std::nullopt, true},
        {other, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_main_frame_request(c.target, c.redirected_from, page, c.destination), c.main_frame)
            << c.target << " " << c.destination.value_or("(none)");
}

}  // namespace
}  // namespace zm::shell::gtk

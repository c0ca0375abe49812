#include "shell/gtk/web_extension/navigation_gate.hpp"

#include <gtest/gtest.h>

#include <string>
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
        // Nothing of these goes to a server.
        {"zolmar-app://localhost/popup.html", true},
        {"about:blank", true},
        {"blob:https://zolmar.app/1234", true},
        {"data:text/html,hi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(main_frame_request_may_leave(c.url, allowed), c.leaves) << c.url;
    EXPECT_FALSE(main_frame_request_may_leave("https://zolmar.app/", {}));
}

TEST(NavigationGate, OriginsLeaveOutTheDefaultPort) {
    EXPECT_EQ(url_origin("https://Zolmar.App:443/a?b#c"), "https://zolmar.app");
    EXPECT_EQ(url_origin("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(url_origin("about:blank"), "");
    EXPECT_EQ(url_origin("not a url"), "");
}

}  // namespace
}  // namespace zm::shell::gtk

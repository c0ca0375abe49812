#include <gtest/gtest.h>

#include "base/http_head.hpp"

namespace zm {
namespace {

TEST(HttpHead, OnlyTheNamedHeaderLinesOfTheHeadGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nServer: Lib/1\r\nConnection: upgrade\r\n\r\n",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: upgrade\r\n\r\n"},
        // Any case, and every copy; the last line of the head too.
        {"HTTP/1.1 400 Bad Request\r\nserver: a\r\nSERVER: b\r\nContent-Length: 3\r\n\r\nbad",
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad"},
        {"HTTP/1.1 200 OK\r\nServer: a\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
        // A body that looks like a header stays, and so do names that only begin alike.
        {"HTTP/1.1 200 OK\r\nServer-Timing: x\r\nX-Server: y\r\n\r\nServer: in the body\r\n",
         "HTTP/1.1 200 OK\r\nServer-Timing: x\r\nX-Server: y\r\n\r\nServer: in the body\r\n"},
        // The start line is never a header, whatever it says.
        {"Server: x\r\nA: b\r\n\r\n", "Server: x\r\nA: b\r\n\r\n"},
        {"", ""},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(without_header(message, "Server"), expected) << message;
}

}  // namespace
}  // namespace zm

#pragma once

#include <memory>
#include <mutex>

#include "platform/clipboard.hpp"

namespace zm::platform::linux_x11 {

// The X11 CLIPBOARD selection as text. A write takes the selection on a connection of its own
// and a thread serves other clients' requests from it until one of them takes the selection;
// a read asks the owner for UTF-8 text and waits a bounded time for the answer, reading no more
// bytes than the character limit can need.
class X11Clipboard final : public Clipboard {
public:
    X11Clipboard();
    ~X11Clipboard() override;

    std::expected<std::string, std::string> read_text(std::size_t limit) override;
    std::expected<void, std::string> write_text(std::string_view text) override;

private:
    class Owner;
    std::mutex mutex_;  // over owner_
    std::unique_ptr<Owner> owner_;
};

}  // namespace zm::platform::linux_x11

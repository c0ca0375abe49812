#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/authority.hpp"
#include "shell/call.hpp"
#include "shell/window.hpp"

namespace zm::shell {

// The rejection when a call's web view belongs to no window.
inline constexpr std::string_view NOT_A_WINDOW = "the calling webview is not attached to a window";

// Answers handled or not handled. A handled call is answered by the command (maybe later, from
// another thread); the bridge answers an unhandled one.
using Dispatcher = std::function<bool(Call&)>;

// Carries every page call: the authority check first, then the window drag command or the
// program's dispatcher.
class CommandBridge {
public:
    CommandBridge(const config::CommandAuthority& authority, WindowRegistry& windows)
        : authority_(authority), windows_(windows) {}

    void set_dispatcher(Dispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
    // The rejection of a call that no grant allows; nullopt when one does. Needs no payload, so
    // a web view can ask before it reads one.
    std::optional<std::string> refusal(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const PageOrigin& origin) const;
    // Runs on the loop thread, one call at a time.
    void deliver(Call call) const;

private:
    const config::CommandAuthority& authority_;
    WindowRegistry& windows_;
    Dispatcher dispatcher_;
};

}  // namespace zm::shell

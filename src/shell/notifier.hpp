#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zm::shell {

// One desktop notification. `document` is the toast document the program built; backends
// that cannot show it as it is use the plain fields, which say the same.
struct Toast {
    struct Action {
        std::string label;
        std::string link;  // a link of the program's own scheme, handled in-process when invoked
    };
    enum class Sound { none, silent, reminder, call };

    std::string document;
    std::string title;
    std::string body;
    std::string launch_link;  // what a click on the body does
    std::vector<Action> actions;
    Sound sound = Sound::none;
    bool urgent = false;  // the reminder scenario: stays until the user acts
    std::optional<std::string> tag;
    std::optional<std::string> group;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // The error is the system's text.
    virtual std::expected<void, std::string> show(const Toast& toast) = 0;
    // Removes delivered notifications of the group with any of the tags.
    virtual std::expected<void, std::string> remove(const std::vector<std::string>& tags, const std::string& group) = 0;
    // Called on the loop thread with the link of the body or action the user invoked.
    virtual void on_activate(std::function<void(const std::string& link)> handler) = 0;
};

}  // namespace zm::shell

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zm::desktop {

// One button of a notification: what it reports back to the page and how it is labelled.
struct NoteButton {
    std::string action;  // a notification action word
    std::string title;
    std::string token;  // the note's action token, possibly empty
};

// A validated notification, as the page's notify command builds it; toasts and pop-up cards
// show it.
struct Note {
    std::string title;
    std::string body;
    std::string route = "/";  // an allowed in-app route
    std::string kind;         // one of the notification kinds, or empty
    std::vector<NoteButton> buttons;
    std::optional<std::string> tag;
    bool quiet = false;
};

}  // namespace zm::desktop

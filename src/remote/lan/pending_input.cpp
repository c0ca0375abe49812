#include "remote/lan/pending_input.hpp"

#include "remote/dispatcher.hpp"

namespace zm::remote::lan {

bool PendingInput::take(const Json& message) {
    const auto step = remote::relative_input_of(message);
    if (!step) return false;
    if (steps_ != 0 && step->command != command_) run();
    command_ = step->command;
    dx_ += step->dx;
    dy_ += step->dy;
    ++steps_;
    if (const auto id = message.find("req_id"); id != message.end()) {
        std::string text;
        append_json(text, *id);
        id_bytes_ += text.size();
        ids_.push_back(std::move(text));
    }
    if (steps_ >= MAX_PENDING_STEPS || id_bytes_ >= MAX_PENDING_ID_BYTES) run();
    return true;
}

void PendingInput::run() {
    if (steps_ == 0) return;
    const Json command = remote::relative_input_command(command_, dx_, dy_);
    // Taken out before anything runs: a reply that fails the session may clear what waits.
    std::vector<std::string> ids = std::move(ids_);
    clear();
    const Result result = dispatch_(command);
    for (const std::string& id : ids) reply_(remote::reply_text_for_id(id, result));
    // The vector's room serves the next run.
    if (ids_.empty()) {
        ids.clear();
        ids_ = std::move(ids);
    }
}

void PendingInput::clear() {
    command_ = {};
    dx_ = dy_ = 0;
    steps_ = 0;
    ids_.clear();
    id_bytes_ = 0;
}

}  // namespace zm::remote::lan

#include "sim/sim_clipboard.hpp"

#include "base/utf8.hpp"

namespace zm::sim {

std::expected<std::string, std::string> SimClipboard::read_text(std::size_t limit) {
    std::lock_guard lock(mutex_);
    if (write_error_) return std::unexpected(std::string("clipboard_busy"));
    if (!text_) return std::string();
    return std::string(utf8::clip(utf8::make_valid(*text_), limit));
}

std::expected<void, std::string> SimClipboard::write_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (write_error_) return std::unexpected(*write_error_);
    text_ = std::string(text);
    return {};
}

std::optional<std::string> SimClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void SimClipboard::set_text(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void SimClipboard::fail_with(std::optional<std::string> write_error) {
    std::lock_guard lock(mutex_);
    write_error_ = std::move(write_error);
}

}  // namespace zm::sim

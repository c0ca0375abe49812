#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"

namespace zm::sim {

// A clipboard in memory. It never prints what it holds: clipboard text is the user's.
class SimClipboard final : public platform::Clipboard {
public:
    std::expected<std::string, std::string> read_text(std::size_t limit) override;
    std::expected<void, std::string> write_text(std::string_view text) override;

    // nullopt: the clipboard holds no text.
    std::optional<std::string> text() const;
    void set_text(std::optional<std::string> text);
    // While set, reads fail with "clipboard_busy" and writes with this text.
    void fail_with(std::optional<std::string> write_error);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<std::string> write_error_;
};

}  // namespace zm::sim

#include "shell/gtk/instance_message.hpp"

#include <cstring>

namespace zm::shell::gtk {
namespace {

constexpr char MAGIC[4] = {'Z', 'M', 'I', '1'};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_u32(std::span<const std::uint8_t> in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

std::vector<std::uint8_t> encode_instance_message(const InstanceMessage& message) {
    std::vector<std::uint8_t> body;
    put_u32(body, static_cast<std::uint32_t>(message.args.size() + 1));
    const auto put_string = [&](const std::string& s) {
        put_u32(body, static_cast<std::uint32_t>(s.size()));
        body.insert(body.end(), s.begin(), s.end());
    };
    put_string(message.cwd);
    for (const auto& arg : message.args) put_string(arg);
    std::vector<std::uint8_t> frame(MAGIC, MAGIC + 4);
    put_u32(frame, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::expected<std::size_t, std::string> instance_body_length(std::span<const std::uint8_t> head) {
    if (head.size() != INSTANCE_HEAD || std::memcmp(head.data(), MAGIC, 4) != 0)
        return std::unexpected("not an instance message");
    const std::size_t length = get_u32(head.subspan(4));
    if (length > MAX_INSTANCE_MESSAGE) return std::unexpected("instance message too large");
    return length;
}

std::expected<InstanceMessage, std::string> decode_instance_body(std::span<const std::uint8_t> body) {
    const auto truncated = std::unexpected(std::string("truncated instance message"));
    if (body.size() < 4) return truncated;
    const std::uint32_t count = get_u32(body);
    body = body.subspan(4);
    // Each string takes at least its 4-byte length, which bounds a forged count.
    if (count == 0 || count > body.size() / 4) return std::unexpected("bad instance message count");
    std::vector<std::string> strings;
    strings.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body.size() < 4) return truncated;
        const std::size_t length = get_u32(body);
        body = body.subspan(4);
        if (body.size() < length) return truncated;
        strings.emplace_back(reinterpret_cast<const char*>(body.data()), length);
        body = body.subspan(length);
    }
    if (!body.empty()) return std::unexpected("trailing bytes in instance message");
    InstanceMessage message;
    message.cwd = std::move(strings.front());
    message.args.assign(std::make_move_iterator(strings.begin() + 1), std::make_move_iterator(strings.end()));
    return message;
}

}  // namespace zm::shell::gtk

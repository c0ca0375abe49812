#include "shell/gtk/instance_message.hpp"

#include <gtest/gtest.h>

namespace zm::shell::gtk {
namespace {

std::expected<InstanceMessage, std::string> decode(const std::vector<std::uint8_t>& frame) {
    auto length = instance_body_length(std::span(frame).first(INSTANCE_HEAD));
    if (!length) return std::unexpected(length.error());
    if (frame.size() - INSTANCE_HEAD != *length) return std::unexpected("length mismatch");
    return decode_instance_body(std::span(frame).subspan(INSTANCE_HEAD));
}

TEST(InstanceMessage, RoundTripsArgumentsAsBytes) {
    const InstanceMessage messages[] = {
        {{"/usr/bin/zolmar-desktop", "zolmar://open?to=/x"}, "/home/u"},
        {{"z", "", std::string("\xff\xfe bad utf-8", 13), std::string("nul\0inside", 10)}, ""},
        {{}, "/"},
    };
    for (const auto& message : messages) {
        const auto decoded = decode(encode_instance_message(message));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->args, message.args);
        EXPECT_EQ(decoded->cwd, message.cwd);
    }
}

TEST(InstanceMessage, RefusesDamagedFrames) {
    const auto good = encode_instance_message({{"z", "a"}, "/w"});
    const auto body = std::vector<std::uint8_t>(good.begin() + INSTANCE_HEAD, good.end());

    auto wrong_magic = good;
    wrong_magic[0] = 'X';
    EXPECT_FALSE(instance_body_length(std::span(wrong_magic).first(INSTANCE_HEAD)));

    auto oversized = good;
    oversized[4] = oversized[5] = oversized[6] = oversized[7] = 0xff;
    EXPECT_EQ(instance_body_length(std::span(oversized).first(INSTANCE_HEAD)).error(),
              "instance message too large");

    const struct {
        std::vector<std::uint8_t> body;
        const char* error;
    } cases[] = {
        {{}, "truncated instance message"},
        {std::vector<std::uint8_t>(body.begin(), body.end() - 1), "truncated instance message"},
        {[&] {
             auto b = body;
             b.push_back(0);
             return b;
         }(),
         "trailing bytes in instance message"},
        // A count that the bytes cannot hold is refused before anything is allocated.
        {{0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}, "bad instance message count"},
        {{0, 0, 0, 0}, "bad instance message count"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_instance_body(c.body);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

}  // namespace
}  // namespace zm::shell::gtk

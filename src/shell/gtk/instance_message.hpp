#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zm::shell::gtk {

// What a second launch hands to the running instance.
struct InstanceMessage {
    std::vector<std::string> args;  // program path first
    std::string cwd;
};

// Upper bound of one message, so a reader never allocates what a peer claims.
inline constexpr std::size_t MAX_INSTANCE_MESSAGE = 1 << 20;
// The fixed head of a frame: the magic "ZMI1" and the length of what follows (u32, little-endian).
inline constexpr std::size_t INSTANCE_HEAD = 8;

// Frame: head, then the string count and each string as length + bytes (all u32, little-endian),
// the working folder first. Arguments are bytes, not text: nothing is lost or re-encoded.
std::vector<std::uint8_t> encode_instance_message(const InstanceMessage& message);
// The body length a head announces, or an error for a wrong magic or an oversized body.
std::expected<std::size_t, std::string> instance_body_length(std::span<const std::uint8_t> head);
std::expected<InstanceMessage, std::string> decode_instance_body(std::span<const std::uint8_t> body);

}  // namespace zm::shell::gtk

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarvane::net {

// QUIC variable-length integers (two-bit length prefix, big-endian).
inline constexpr std::uint64_t kVarintMax = (std::uint64_t{1} << 62) - 1;

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

struct DecodedVarint {
    std::uint64_t value;
    std::size_t length;
};

// nullopt when `in` holds fewer bytes than the integer needs.
std::optional<DecodedVarint> decode_varint(std::span<const std::uint8_t> in);

} // namespace quarvane::net

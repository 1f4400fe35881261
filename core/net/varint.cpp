/*
 * Encodes and decodes QUIC variable-length integers, whose first byte's top two bits give the
 * length (1, 2, 4 or 8 bytes) and whose remaining bits hold the value big-endian. append_varint
 * picks the shortest length that fits, while decode_varint reads whatever length the prefix names,
 * so it also accepts longer forms.
 */
#include "core/net/varint.h"

#include "core/base/broken_invariant.h"

namespace quarvane::net {

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    if (value < 0x40) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value < 0x4000) {
        // 300 is 0x012c, so this writes 0x41, then 0x2c; each cast keeps only the low eight bits.
        out.push_back(static_cast<std::uint8_t>(0x40 | (value >> 8)));
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value < 0x40000000) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (value >> 24)));
        for (int shift = 16; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    } else if (value <= kVarintMax) {
        out.push_back(static_cast<std::uint8_t>(0xc0 | (value >> 56)));
        for (int shift = 48; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    } else {
        broken_invariant("varint value out of range");
    }
}

std::optional<DecodedVarint> decode_varint(std::span<const std::uint8_t> in) {
    if (in.empty()) return std::nullopt;
    // A first byte of 0x9a gives 0x9a >> 6 = 2, so the integer takes 1 << 2 = 4 bytes.
    const std::size_t length = std::size_t{1} << (in[0] >> 6);
    if (in.size() < length) return std::nullopt;
    std::uint64_t value = in[0] & 0x3f;
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 8) | in[i];
    return DecodedVarint{value, length};
}

} // namespace quarvane::net

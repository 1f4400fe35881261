#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Inlined so that every library hashing tiles needs no extra link step.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quarvane {

// One map tile. y grows downwards (side 1, "up", is toward y - 1).
struct TilePos {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const TilePos&, const TilePos&) = default;
};

// XXH3 (64-bit, seed 0) of x then y as 4-byte little-endian integers: the same on every run.
inline std::uint64_t tile_hash(TilePos t) noexcept {
    unsigned char bytes[8];
    const auto ux = static_cast<std::uint32_t>(t.x);
    const auto uy = static_cast<std::uint32_t>(t.y);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(ux >> (8 * i));
        bytes[4 + i] = static_cast<unsigned char>(uy >> (8 * i));
    }
    return XXH3_64bits(bytes, sizeof bytes);
}

} // namespace quarvane

template <>
struct std::hash<quarvane::TilePos> {
    std::size_t operator()(quarvane::TilePos t) const noexcept {
        return static_cast<std::size_t>(quarvane::tile_hash(t));
    }
};

#pragma once

// Hashing of tiles for the transit maps. Tiles are hashed with XXH3 (64-bit, seed 0) over x then y
// as two 4-byte little-endian integers, so the maps iterate in the same order on every run.

#include "core/transit/kernel_types.h"

#include <cstdint>
#include <cstring>

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quarvane {

inline uint64_t xxh3_tile(int32_t x, int32_t y) noexcept {
    unsigned char bytes[8];
    const auto ux = static_cast<uint32_t>(x);
    const auto uy = static_cast<uint32_t>(y);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(ux >> (8 * i));
        bytes[4 + i] = static_cast<unsigned char>(uy >> (8 * i));
    }
    return XXH3_64bits(bytes, sizeof bytes);
}

struct TileHash {
    size_t operator()(const TilePos& t) const noexcept { return static_cast<size_t>(xxh3_tile(t.x, t.y)); }
};

// A (tile, mode) pair, as the reachability answers carry it.
struct TileMode {
    TilePos tile;
    TransitMode mode = TransitMode::GroundWalk;
    friend bool operator==(const TileMode&, const TileMode&) = default;
};

struct TileModeHash {
    size_t operator()(const TileMode& t) const noexcept {
        unsigned char bytes[9];
        const auto ux = static_cast<uint32_t>(t.tile.x);
        const auto uy = static_cast<uint32_t>(t.tile.y);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<unsigned char>(ux >> (8 * i));
            bytes[4 + i] = static_cast<unsigned char>(uy >> (8 * i));
        }
        bytes[8] = static_cast<unsigned char>(t.mode);
        return static_cast<size_t>(XXH3_64bits(bytes, sizeof bytes));
    }
};

// Open-addressing maps keyed by tile. Clearing keeps their storage, which the reused search scratch
// relies on.
template <class V>
using TileHashMap = tsl::robin_map<TilePos, V, TileHash>;
using TileHashSet = tsl::robin_set<TilePos, TileHash>;

} // namespace quarvane

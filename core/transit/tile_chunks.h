#pragma once

// Square chunks of 64 x 64 tiles, the unit of the dense side tables the searches read instead of
// hashing every tile: neighbouring tiles sit next to each other in memory.

#include <cstdint>

#include <tsl/robin_map.h>

namespace quarvane {

inline constexpr int32_t kChunkShift = 6;
inline constexpr int32_t kChunkSide = int32_t{1} << kChunkShift;
inline constexpr uint32_t kChunkTiles = uint32_t{kChunkSide} * kChunkSide;

// The chunk of tile (x, y): its column and row packed into one key (arithmetic shifts, so negative
// tiles fall into negative chunks).
constexpr uint64_t chunk_key(int32_t x, int32_t y) noexcept {
    return (uint64_t{static_cast<uint32_t>(x >> kChunkShift)} << 32) |
           static_cast<uint32_t>(y >> kChunkShift);
}
// Chunk columns and rows lie within +-2^25, so no tile maps to this key.
inline constexpr uint64_t kNoChunk = uint64_t{0x40000000} << 32;

// Place of tile (x, y) within its chunk, rows of 64.
constexpr uint32_t chunk_offset(int32_t x, int32_t y) noexcept {
    return ((static_cast<uint32_t>(y) & (kChunkSide - 1)) << kChunkShift) |
           (static_cast<uint32_t>(x) & (kChunkSide - 1));
}

// The tile at `offset` (see chunk_offset) within the chunk of `key`.
constexpr void chunk_tile(uint64_t key, uint32_t offset, int32_t& x, int32_t& y) noexcept {
    x = static_cast<int32_t>((static_cast<uint32_t>(key >> 32) << kChunkShift) | (offset & (kChunkSide - 1)));
    y = static_cast<int32_t>((static_cast<uint32_t>(key) << kChunkShift) | (offset >> kChunkShift));
}

// Chunk keys are few and close together; a multiplicative mix spreads them well enough.
struct ChunkKeyHash {
    size_t operator()(uint64_t k) const noexcept {
        k ^= k >> 29;
        k *= 0xbf58476d1ce4e5b9ull;
        return static_cast<size_t>(k ^ (k >> 32));
    }
};

// Chunk key to the chunk's number in a table.
using ChunkDirectory = tsl::robin_map<uint64_t, uint32_t, ChunkKeyHash>;

} // namespace quarvane

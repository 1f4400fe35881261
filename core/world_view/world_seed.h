#pragma once

// The world seed with its key hashing. Keys are the seed bytes followed by two signed 32-bit
// little-endian integers. A seed can be of any length (it comes from saves and servers), so a long
// seed is absorbed once into a streaming XXH3 state and each key is finished from a copy of it: the
// cost of a key does not grow with the seed, and the values equal the one-shot hashes. Cell hashes are
// also kept in a small cache, since every tile of a 20 × 20 cell asks for the same few.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quarvane::world_view {

// The border waves of one terrain cell, derived from its 128-bit key hash: along y for its left border,
// along x for its top border.
struct CellParams {
    float col_phase = 0;
    float col_amplitude = 0;
    float col_period = 0;
    float row_phase = 0;
    float row_amplitude = 0;
    float row_period = 0;
};

// Four border-wave values of the cells around a tile at one coordinate, kept for the next tile: a walk
// along a row meets the same column waves 20 times in a row (and along a column the same row waves).
struct WaveMemo {
    bool valid = false;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::int32_t t = 0;
    float w[4] = {};
};

struct Hash128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const Hash128&) const = default;
};

class WorldSeed {
public:
    explicit WorldSeed(std::span<const std::uint8_t> bytes);
    ~WorldSeed();
    WorldSeed(WorldSeed&&) noexcept;
    WorldSeed& operator=(WorldSeed&&) noexcept;
    WorldSeed(const WorldSeed&) = delete;
    WorldSeed& operator=(const WorldSeed&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // XXH3 (seed 0, default secret) of the key (seed, i, j). Not for use from several threads at once:
    // the cell hashes fill a cache.
    Hash128 hash128(std::int32_t i, std::int32_t j) const;
    std::uint64_t hash64(std::int32_t i, std::int32_t j) const;
    // The same values through the cache of cell keys.
    Hash128 cell_hash128(std::int32_t cx, std::int32_t cy);
    std::uint64_t cell_hash64(std::int32_t cx, std::int32_t cy);
    // The border parameters of cell (cx, cy), through the same cache.
    const CellParams& cell_params(std::int32_t cx, std::int32_t cy);

    // Scratch of the terrain's row and column waves; exact values, only reused for equal inputs.
    WaveMemo& row_memo() { return row_memo_; }
    WaveMemo& col_memo() { return col_memo_; }

    // The terrain cell that tile (x, y) was found to belong to, if this seed still remembers it. The
    // map of cells is a pure function of the seed, so a remembered cell is always the right one. Tiles
    // are remembered in a 256 x 256 window that wraps: every frame draws a tile several times (ground,
    // buildings, neighbours of networks) and the next frame mostly the same tiles again.
    bool remembered_cell(std::int32_t x, std::int32_t y, std::int32_t& cx, std::int32_t& cy) const {
        if (tile_cells_.empty()) return false;
        const TileCell& e = tile_cells_[tile_slot(x, y)];
        if (!e.valid || e.x != x || e.y != y) return false;
        cx = e.cx;
        cy = e.cy;
        return true;
    }
    void remember_cell(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy);

private:
    struct Absorbed;
    struct CacheEntry {
        std::int32_t i = 0;
        std::int32_t j = 0;
        bool has128 = false;
        bool has64 = false;
        Hash128 h128;
        std::uint64_t h64 = 0;
        CellParams params;
    };
    CacheEntry& entry(std::int32_t i, std::int32_t j);

    struct TileCell {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t cx = 0;
        std::int32_t cy = 0;
        bool valid = false;
    };
    static std::size_t tile_slot(std::int32_t x, std::int32_t y) {
        return (static_cast<std::size_t>(static_cast<std::uint32_t>(y) & 0xFFu) << 8) |
               (static_cast<std::uint32_t>(x) & 0xFFu);
    }

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<Absorbed> absorbed_; // only for keys longer than a short one-shot hash takes
    std::vector<CacheEntry> cache_;
    WaveMemo row_memo_;
    WaveMemo col_memo_;
    // Made on the first remembered tile, so a seed that never places tiles costs nothing.
    std::vector<TileCell> tile_cells_;
};

CellParams cell_params_of(Hash128 hash);

} // namespace quarvane::world_view

#pragma once

// The biome map: every tile belongs to a terrain cell of about 20 × 20 tiles with wavy borders, and each
// cell takes a biome by a hash of the world seed. Built once per game from the biome table and the
// prototypes' terrain chances; immutable afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "core/base/tile_pos.h"
#include "core/protos/bldg_proto.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain_config.h"
#include "core/world_view/world_seed.h"

namespace quarvane::world_view {

CellParams cell_params(WorldSeed& seed, std::int32_t cx, std::int32_t cy);

// The border waves at tile coordinate t, in single precision with glibc's sinf.
float row_wave(const CellParams& p, float t);
float col_wave(const CellParams& p, float t);

// The straight-grid cell of a tile and the tile's place in it (floor division, also below zero).
struct CellLocal {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::int32_t lx = 0; // 0..19
    std::int32_t ly = 0;
    bool operator==(const CellLocal&) const = default;
};
CellLocal cell_local(std::int32_t x, std::int32_t y);

// Which neighbour along one axis a tile moves to: -1 when its local coordinate lies before the near
// border offset, +1 when it lies at or past the far border (local - 20 >= far), else 0.
int border_step(std::int64_t local, std::int64_t near_offset, std::int64_t far_offset);

// The cell a tile belongs to once the wavy borders are applied.
TilePos cell_at(WorldSeed& seed, std::int32_t x, std::int32_t y);

struct Biome {
    // Each prototype as many times as its chance for the biome, in prototype-name order.
    std::vector<ProtoSpritesRef> decorations;
    std::array<std::uint8_t, 3> color{};
};

struct TerrainDecoration {
    BldgProtoRef proto;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t rotation = 0;
};

class Terrain {
public:
    // Reads "buildings/biome.json" below `base_dir` and fills the biomes' decoration lists from the
    // prototypes' terrain chances.
    static std::expected<Terrain, TerrainError> create(const std::filesystem::path& base_dir,
                                                       const std::vector<ProtoSpritesRef>& entries);
    // The same from a table already read.
    static std::expected<Terrain, TerrainError> from_config(const TerrainConfig& config,
                                                            const std::vector<ProtoSpritesRef>& entries);

    // The biome index of tile (x, y).
    std::size_t biome_at(WorldSeed& seed, std::int32_t x, std::int32_t y) const;
    // The decoration of tile (x, y), whose biome is `biome` (as biome_at gives it).
    TerrainDecoration decoration_at(const WorldSeed& seed, std::size_t biome, std::int32_t x,
                                    std::int32_t y) const;

    const std::vector<Biome>& biomes() const { return biomes_; }
    // The biome that a cell hash picks: as if each biome's index were listed biome_chance times and the
    // hash taken modulo the length of that list.
    std::size_t weighted_biome(std::uint64_t hash) const;
    unsigned __int128 total_chance() const { return total_; }

private:
    struct Step {
        unsigned __int128 end = 0; // cumulative chance up to and including this biome
        std::size_t biome = 0;
    };

    std::vector<Biome> biomes_;
    // Only biomes with a positive chance; a repeated list could be 2^64 entries long.
    std::vector<Step> steps_;
    unsigned __int128 total_ = 0;
};

} // namespace quarvane::world_view

/*
 * Builds the biome map and answers per-tile biome and decoration lookups. from_config turns the
 * biome table into a biome list and a cumulative chance ladder, then fills decoration lists from
 * the prototypes' terrain chances; an unknown biome, an empty biome or a zero total is an error.
 * cell_at splits a tile into a straight 20-tile cell and a local offset, then interpolates sine
 * border waves of the cell and its neighbours to move the tile at most one cell per axis,
 * memoizing both waves and results in WorldSeed. biome_at hashes the final cell for
 * weighted_biome, and decoration_at hashes the tile itself.
 */
#include "core/world_view/terrain.h"

#include <algorithm>
#include <map>
#include <math.h>
#include <string>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/screen_math.h"

namespace quarvane::world_view {

namespace {

// The cell edge in tiles; cell_at divides by the matching 20.0f when it interpolates.
constexpr std::int64_t kCell = 20;
constexpr float kTwoPi = 6.2831855f;

// Rounds to nearest with halves away from zero and saturation, then widens to 64 bits for the
// comparisons with local offsets.
std::int64_t near(float v) {
    return nearest_to_i32(static_cast<double>(v));
}

// Floors toward minus infinity: -1 / 20 gives -1, -20 / 20 gives -1 and -21 / 20 gives -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

// glibc's single-precision sine: the borders depend on its exact results.
float row_wave(const CellParams& p, float t) {
    // The phase is in periods, added before the scaling by 2π.
    return ::sinf((t / p.row_period + p.row_phase) * kTwoPi) * p.row_amplitude;
}

float col_wave(const CellParams& p, float t) {
    return ::sinf((t / p.col_period + p.col_phase) * kTwoPi) * p.col_amplitude;
}

CellParams cell_params(WorldSeed& seed, std::int32_t cx, std::int32_t cy) {
    return seed.cell_params(cx, cy);
}

std::expected<Terrain, TerrainError> Terrain::create(const std::filesystem::path& base_dir,
                                                     const std::vector<ProtoSpritesRef>& entries) {
    auto config = read_terrain_config(base_dir);
    if (!config) return std::unexpected(std::move(config.error()));
    return from_config(*config, entries);
}

std::expected<Terrain, TerrainError> Terrain::from_config(const TerrainConfig& config,
                                                          const std::vector<ProtoSpritesRef>& entries) {
    Terrain out;
    std::map<std::string_view, std::size_t> index_of;
    // Every biome gets an index in table order, but only one with a positive chance gets a step.
    // For example, chances 3, 0 and 2 give steps (3, 0) and (5, 2) with a total of 5, so biome 1
    // is never picked.
    for (const auto& [name, params] : config) {
        const std::size_t i = out.biomes_.size();
        out.biomes_.push_back(Biome{{}, params.color});
        index_of.emplace(name, i);
        if (params.biome_chance > 0) {
            out.total_ += params.biome_chance;
            out.steps_.push_back(Step{out.total_, i});
        }
    }

    // Decorations are added in name order, not id order; the sort is stable, so equal names keep
    // their entry order.
    std::vector<ProtoSpritesRef> by_name(entries);
    std::ranges::stable_sort(by_name, [](const ProtoSpritesRef& a, const ProtoSpritesRef& b) {
        return a->proto->name < b->proto->name;
    });
    for (const ProtoSpritesRef& entry : by_name) {
        // Sorted, so that a prototype naming several missing biomes always reports the same one.
        std::vector<std::pair<std::string_view, std::uint8_t>> chances(entry->proto->terrain_chances.begin(),
                                                                       entry->proto->terrain_chances.end());
        std::ranges::sort(chances);
        for (const auto& [biome, chance] : chances) {
            const auto it = index_of.find(biome);
            if (it == index_of.end()) {
                return std::unexpected(
                    TerrainError{TerrainError::Kind::undefined_biome,
                                 fmt::format("Building '{}' refers to biome '{}' that doesn't exist\n",
                                             entry->proto->name, biome)});
            }
            auto& list = out.biomes_[it->second].decorations;
            // The prototype is repeated chance times; a chance of 0 adds nothing.
            list.insert(list.end(), chance, entry);
        }
    }
    // Every biome must have decorations, even one with chance 0; the map order makes the first
    // empty biome reported the first by name.
    for (const auto& [name, i] : index_of) {
        if (out.biomes_[i].decorations.empty()) {
            return std::unexpected(TerrainError{TerrainError::Kind::empty_biome,
                                                fmt::format("Empty terrain table for biome '{}'", name)});
        }
    }
    // A zero total means steps_ is empty, and weighted_biome could pick nothing.
    if (out.total_ == 0) {
        return std::unexpected(TerrainError{TerrainError::Kind::no_chance,
                                            "No biome in the biome table has a biome_chance above 0"});
    }
    return out;
}

std::size_t Terrain::weighted_biome(std::uint64_t hash) const {
    if (total_ == 0) broken_invariant("terrain without a biome to choose");
    // The 128-bit remainder only when the chances add up beyond 64 bits; the result is the same.
    const unsigned __int128 r = total_ <= UINT64_MAX ? hash % static_cast<std::uint64_t>(total_)
                                                     : static_cast<unsigned __int128>(hash) % total_;
    // The first step whose end exceeds r: with steps (3, 0) and (5, 2), a hash of 7 gives r = 2
    // and biome 0, and r = 3 gives biome 2. r is below the total, which is the last end, so the
    // search never runs past the ladder.
    const auto it = std::ranges::upper_bound(steps_, r, {}, &Step::end);
    return it->biome;
}

CellLocal cell_local(std::int32_t x, std::int32_t y) {
    // For example, x = -1 gives cx = -1 and lx = 19.
    const std::int64_t cx = floor_div(x, kCell);
    const std::int64_t cy = floor_div(y, kCell);
    // Cell coordinates lie within ±107374183 and local ones in 0..19: both fit 32 bits.
    return {static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy),
            static_cast<std::int32_t>(x - kCell * cx), static_cast<std::int32_t>(y - kCell * cy)};
}

int border_step(std::int64_t local, std::int64_t near_offset, std::int64_t far_offset) {
    // With a far offset of -1, local 19 gives 19 - 20 = -1 >= -1, so the tile moves to the next
    // cell.
    if (local < near_offset) return -1;
    if (local - kCell >= far_offset) return 1;
    return 0;
}

namespace {

// The waves of a tile's cell and its three neighbours at coordinate t, in the order 00, 10, 01, 11; the
// set is reused while the walk stays in the cell and on the coordinate.
const float* cell_waves(WorldSeed& seed, WaveMemo& memo, const CellLocal& c, std::int32_t t,
                        float (*wave)(const CellParams&, float)) {
    // Row and column waves keep separate memos in the seed, so alternating calls do not evict each
    // other.
    if (!memo.valid || memo.cx != c.cx || memo.cy != c.cy || memo.t != t) {
        const float tf = static_cast<float>(t);
        memo = WaveMemo{true,
                        c.cx,
                        c.cy,
                        t,
                        {wave(seed.cell_params(c.cx, c.cy), tf), wave(seed.cell_params(c.cx + 1, c.cy), tf),
                         wave(seed.cell_params(c.cx, c.cy + 1), tf),
                         wave(seed.cell_params(c.cx + 1, c.cy + 1), tf)}};
    }
    return memo.w;
}

} // namespace

TilePos cell_at(WorldSeed& seed, std::int32_t x, std::int32_t y) {
    TilePos known;
    // A cell once computed is reused from the seed's memory without any wave being recomputed.
    if (seed.remembered_cell(x, y, known.x, known.y)) return known;
    const CellLocal c = cell_local(x, y);
    // Row waves at x of cells (cx, cy), (cx+1, cy), (cx, cy+1), (cx+1, cy+1); column waves at y of the
    // same cells.
    const float* r = cell_waves(seed, seed.row_memo(), c, x, row_wave); // 00, 10, 01, 11
    const float* k = cell_waves(seed, seed.col_memo(), c, y, col_wave);

    // fx is the share of the way across the cell. The top border blends this cell's and the right
    // neighbour's row waves; for example lx = 10 with waves 2 and -2 gives 0.
    const float fx = static_cast<float>(c.lx) / 20.0f;
    int row = -1;
    const std::int64_t top = near(r[1] * fx + r[0] * (1.0f - fx));
    // A tile above the top border moves to the row above without the bottom border being computed.
    if (c.ly >= top) {
        // The bottom border comes from the cells below, as their top border at local 20 plus the
        // wave.
        const std::int64_t bottom = near(r[3] * fx + r[2] * (1.0f - fx));
        row = border_step(c.ly, top, bottom);
    }
    const float fy = static_cast<float>(c.ly) / 20.0f;
    int col = -1;
    // The left border blends this cell's and the lower neighbour's column waves by the share fy
    // down the cell.
    const std::int64_t left = near(k[2] * fy + k[0] * (1.0f - fy));
    if (c.lx >= left) {
        const std::int64_t right = near(k[3] * fy + k[1] * (1.0f - fy));
        col = border_step(c.lx, left, right);
    }
    // Each axis moves at most one cell, so a tile never lands two cells away from its straight
    // cell.
    const TilePos cell{c.cx + col, c.cy + row};
    seed.remember_cell(x, y, cell.x, cell.y);
    return cell;
}

std::size_t Terrain::biome_at(WorldSeed& seed, std::int32_t x, std::int32_t y) const {
    const TilePos cell = cell_at(seed, x, y);
    // The hash is taken of the final cell, so every tile of a cell gets the same biome.
    return weighted_biome(seed.cell_hash64(cell.x, cell.y));
}

TerrainDecoration Terrain::decoration_at(const WorldSeed& seed, std::size_t biome, std::int32_t x,
                                         std::int32_t y) const {
    if (biome >= biomes_.size()) broken_invariant(fmt::format("biome index {} out of range", biome));
    const auto& list = biomes_[biome].decorations;
    if (list.empty()) broken_invariant(fmt::format("biome {} has no decorations", biome));
    // The low 32 bits pick the decoration and bits 32 and 33 the rotation 0..3; a list of 5 with a
    // low word of 12 gives index 2.
    const std::uint64_t h = seed.hash64(x, y);
    const std::size_t index = (h & 0xFFFFFFFFu) % list.size();
    return TerrainDecoration{list[index]->proto, x, y, static_cast<std::uint8_t>((h >> 32) & 3u)};
}

} // namespace quarvane::world_view

/*
 * Hashes keys made of the seed bytes plus two little-endian 32-bit coordinates, choosing a
 * one-shot XXH3 call for short keys and, for long seeds, a copy of a streaming state absorbed once
 * in the constructor. Cell lookups go through a fixed table of 1024 slots indexed by a mix of the
 * coordinates, where a colliding key evicts the previous entry and its 64-bit hash, 128-bit hash
 * and derived border parameters are filled lazily. A separate wrapped table, allocated on first
 * use, remembers which cell each tile belongs to.
 */
#include "core/world_view/world_seed.h"

#include <array>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace quarvane::world_view {

namespace {

constexpr std::size_t kCacheSize = 1024;
// Keys up to this length (XXH3's mid-size limit) are hashed in one shot from a stack buffer; its streaming
// form does the same for such lengths, so the two paths agree.
constexpr std::size_t kShortKey = 240;

// Writes the value low byte first, so -1 becomes FF FF FF FF and 1 becomes 01 00 00 00.
void put_i32(std::uint8_t* out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
    out[2] = static_cast<std::uint8_t>(u >> 16);
    out[3] = static_cast<std::uint8_t>(u >> 24);
}

std::array<std::uint8_t, 8> tail(std::int32_t i, std::int32_t j) {
    std::array<std::uint8_t, 8> t{};
    put_i32(t.data(), i);
    put_i32(t.data() + 4, j);
    return t;
}

} // namespace

struct WorldSeed::Absorbed {
    XXH3_state_t state;
};

WorldSeed::WorldSeed(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()), cache_(kCacheSize) {
    // Example: a 232-byte seed makes a 240-byte key and stays on the one-shot path; a 233-byte
    // seed makes a 241-byte key and is absorbed into a streaming state.
    if (bytes_.size() + 8 > kShortKey) {
        absorbed_ = std::make_unique<Absorbed>();
        XXH3_128bits_reset(&absorbed_->state);
        XXH3_128bits_update(&absorbed_->state, bytes_.data(), bytes_.size());
    }
}

WorldSeed::~WorldSeed() = default;
WorldSeed::WorldSeed(WorldSeed&&) noexcept = default;
// (The cache and memos move with the seed: they hold values of this seed only.)
WorldSeed& WorldSeed::operator=(WorldSeed&&) noexcept = default;

Hash128 WorldSeed::hash128(std::int32_t i, std::int32_t j) const {
    const auto t = tail(i, j);
    XXH128_hash_t h;
    if (absorbed_) {
        // The 64- and 128-bit forms share one streaming state; only the digest differs.
        XXH3_state_t copy;
        XXH3_copyState(&copy, &absorbed_->state);
        XXH3_128bits_update(&copy, t.data(), t.size());
        h = XXH3_128bits_digest(&copy);
    } else {
        std::array<std::uint8_t, kShortKey> key;
        // The one-shot path only runs when the seed plus the 8-byte tail fits in kShortKey bytes,
        // so the stack buffer always holds the whole key.
        if (!bytes_.empty()) std::memcpy(key.data(), bytes_.data(), bytes_.size());
        std::memcpy(key.data() + bytes_.size(), t.data(), t.size());
        h = XXH3_128bits(key.data(), bytes_.size() + t.size());
    }
    return {h.low64, h.high64};
}

std::uint64_t WorldSeed::hash64(std::int32_t i, std::int32_t j) const {
    const auto t = tail(i, j);
    if (absorbed_) {
        XXH3_state_t copy;
        XXH3_copyState(&copy, &absorbed_->state);
        XXH3_64bits_update(&copy, t.data(), t.size());
        return XXH3_64bits_digest(&copy);
    }
    std::array<std::uint8_t, kShortKey> key;
    if (!bytes_.empty()) std::memcpy(key.data(), bytes_.data(), bytes_.size());
    std::memcpy(key.data() + bytes_.size(), t.data(), t.size());
    return XXH3_64bits(key.data(), bytes_.size() + t.size());
}

WorldSeed::CacheEntry& WorldSeed::entry(std::int32_t i, std::int32_t j) {
    const std::uint32_t mix =
        static_cast<std::uint32_t>(i) * 0x9E3779B1u ^ static_cast<std::uint32_t>(j) * 0x85EBCA77u;
    CacheEntry& e = cache_[(mix ^ (mix >> 15)) % kCacheSize];
    // A different key in the slot is replaced with empty flags, so the cached values of the old
    // key are dropped and recomputed if it is asked for again.
    if (e.i != i || e.j != j) e = CacheEntry{i, j, false, false, {}, 0, {}};
    return e;
}

Hash128 WorldSeed::cell_hash128(std::int32_t cx, std::int32_t cy) {
    CacheEntry& e = entry(cx, cy);
    // Filling the parameters together with the hash keeps them in step; cell_params below does the
    // same, so either call leaves the entry complete.
    if (!e.has128) {
        e.h128 = hash128(cx, cy);
        e.params = cell_params_of(e.h128);
        e.has128 = true;
    }
    return e.h128;
}

const CellParams& WorldSeed::cell_params(std::int32_t cx, std::int32_t cy) {
    CacheEntry& e = entry(cx, cy);
    if (!e.has128) {
        e.h128 = hash128(cx, cy);
        e.params = cell_params_of(e.h128);
        e.has128 = true;
    }
    return e.params;
}

namespace {

float unit16(std::uint64_t bits, int shift) {
    // Takes one 16-bit field and scales it into [0, 1]: 0xFFFF gives 1 and 0 gives 0.
    return static_cast<float>((bits >> shift) & 0xFFFFu) / 65535.0f;
}

} // namespace

CellParams cell_params_of(Hash128 hash) {
    const std::uint64_t l = hash.low;
    const std::uint64_t h = hash.high;
    CellParams p;
    p.col_phase = unit16(l, 32) * 100.0f;
    // Amplitudes lie in [2, 8]; a period is its amplitude times a factor in [4, 15], so when every
    // field is 0 the amplitude is 2 and the period 8.
    p.col_amplitude = unit16(l, 0) * 6.0f + 2.0f;
    p.col_period = p.col_amplitude * (unit16(l, 16) * 11.0f + 4.0f);
    p.row_phase = unit16(h, 16) * 100.0f;
    p.row_amplitude = unit16(l, 48) * 6.0f + 2.0f;
    p.row_period = p.row_amplitude * (unit16(h, 0) * 11.0f + 4.0f);
    return p;
}

void WorldSeed::remember_cell(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy) {
    // 256 × 256 slots, one per value of the low 8 bits of x and y; for example tile (257, -1) uses
    // slot 255 × 256 + 1 = 65281.
    if (tile_cells_.empty()) tile_cells_.resize(std::size_t{256} * 256);
    tile_cells_[tile_slot(x, y)] = TileCell{x, y, cx, cy, true};
}

std::uint64_t WorldSeed::cell_hash64(std::int32_t cx, std::int32_t cy) {
    CacheEntry& e = entry(cx, cy);
    if (!e.has64) {
        e.h64 = hash64(cx, cy);
        e.has64 = true;
    }
    return e.h64;
}

} // namespace quarvane::world_view

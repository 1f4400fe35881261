#pragma once

#include "core/base/tile_rect.h"
#include "core/front_state/deps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace quarvane::front_state {

// Whether a player building stands on the footprint of a simulation building, as building_at last
// found it, for one state of the player's tiles (BuildingSet::tiles_version, unique in the process).
// It depends on nothing else, so it is kept with the building and found again with it. Not part of
// the building's value: a copy starts without it.
class PlayerCoverMemo {
public:
    PlayerCoverMemo() = default;
    PlayerCoverMemo(const PlayerCoverMemo&) noexcept {}
    PlayerCoverMemo& operator=(const PlayerCoverMemo&) noexcept { return *this; }

    // The answer recorded for the player's tiles at `version`, if that is the one recorded.
    std::optional<bool> at(std::uint64_t version) const {
        const std::uint64_t word = word_.load(std::memory_order_relaxed);
        if (word >> 1 != version) return std::nullopt;
        return (word & 1) != 0;
    }
    void record(std::uint64_t version, bool covered) const {
        word_.store(version << 1 | std::uint64_t{covered}, std::memory_order_relaxed);
    }

private:
    // Version and answer in one word, so that a reader never sees one without the other.
    mutable std::atomic<std::uint64_t> word_{0};
};

// One placed building, shared by its set (once per footprint tile) and every lookup result; never
// changed after it is made. The footprint is `width` by `width` tiles from the origin towards larger
// x and y, `width` being that of the prototype's econ_proto.
struct PlacedBuilding {
    BldgProtoRef proto;
    TilePos origin;
    std::uint8_t rotation = 0;
    PlayerCoverMemo player_cover{};
};

using PlacedBuildingRef = std::shared_ptr<const PlacedBuilding>;

// The footprint width of a prototype. Prototypes are our own data, and their width comes from a
// one-byte footprint: anything wider is a broken invariant.
std::int32_t footprint_width(const BldgProto& proto);

// Whether the prototype spreads any influence (pollution, fire safety, healthcare, crime safety,
// education) with a positive intensity: the buildings the influence overlays draw.
bool emits_influence(const BldgProto& proto);

// Calls fn(tile) for every footprint tile of a building of width w at origin, x in the outer loop and
// y in the inner one (the order edits reach the simulation in). As every rectangle of tiles, a
// footprint clips at the ends of the 32-bit range: tiles past the end are not part of it.
template <class Fn>
void for_each_footprint_tile(TilePos origin, std::int32_t w, Fn&& fn) {
    constexpr std::int64_t kEnd = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    const std::int64_t x_end = std::min<std::int64_t>(std::int64_t{origin.x} + w, kEnd);
    const std::int64_t y_end = std::min<std::int64_t>(std::int64_t{origin.y} + w, kEnd);
    for (std::int64_t x = origin.x; x < x_end; ++x) {
        for (std::int64_t y = origin.y; y < y_end; ++y)
            fn(TilePos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
}

// The footprint as a rectangle, for containment tests.
inline TileRect footprint_rect(TilePos origin, std::int32_t w) {
    return TileRect{origin, w, w};
}

} // namespace quarvane::front_state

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

// Whether the building's origin is under construction and whether it is abandoned in its set, as the
// set last found them, for one state of the set's construction and abandonment records
// (BuildingSet::status_version, unique in the process). Kept with the building for the same reason as
// PlayerCoverMemo, and like it not part of the building's value.
class OriginStatusMemo {
public:
    struct Flags {
        bool under_construction = false;
        bool abandoned = false;
    };

    OriginStatusMemo() = default;
    OriginStatusMemo(const OriginStatusMemo&) noexcept {}
    OriginStatusMemo& operator=(const OriginStatusMemo&) noexcept { return *this; }

    // The flags recorded for the records at `version`, if that is the one recorded.
    std::optional<Flags> at(std::uint64_t version) const {
        const std::uint64_t word = word_.load(std::memory_order_relaxed);
        if (word >> 2 != version) return std::nullopt;
        return Flags{(word & 2) != 0, (word & 1) != 0};
    }
    void record(std::uint64_t version, Flags flags) const {
        word_.store(version << 2 | std::uint64_t{flags.under_construction} << 1 |
                        std::uint64_t{flags.abandoned},
                    std::memory_order_relaxed);
    }

private:
    // Version and flags in one word, so that a reader never sees one without the other.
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
    OriginStatusMemo origin_status{};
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

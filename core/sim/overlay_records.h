#pragma once

#include <cstdint>
#include <utility>

#include "core/base/tile_pos.h"

namespace quarvane {

// Overlay updates of the recheck queue, the burst roots and the influences. The control state sends
// them on its `InfoUpdate` channel as the variants of the same names.

using Footprint = std::pair<std::uint8_t, std::uint8_t>; // (width, height)

// A recheck key was queued (true) or taken (false).
struct RecheckQueue {
    TilePos tile;
    Footprint footprint;
    bool queued;

    friend bool operator==(const RecheckQueue&, const RecheckQueue&) = default;
};

// The tile became a burst root.
struct RecheckFromQueue {
    TilePos tile;

    friend bool operator==(const RecheckFromQueue&, const RecheckFromQueue&) = default;
};

// Every burst root was consumed by a burst.
struct RecheckFromsFlush {
    friend bool operator==(const RecheckFromsFlush&, const RecheckFromsFlush&) = default;
};

// New value of one influence at one tile.
struct InfluenceValue {
    TilePos tile;
    std::int32_t value;

    friend bool operator==(const InfluenceValue&, const InfluenceValue&) = default;
};

struct Pollution : InfluenceValue {};
struct FireSafety : InfluenceValue {};
struct Healthcare : InfluenceValue {};
struct CrimeSafety : InfluenceValue {};
struct Education : InfluenceValue {};

} // namespace quarvane

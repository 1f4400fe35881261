#pragma once

#include <array>
#include <cstdint>

#include "core/base/tile_pos.h"

namespace quarvane {

// Overlay updates of the recheck queue, the burst roots and the influences. The control state sends
// them on its `InfoUpdate` channel as the variants of the same names.

// (width, height); the same alias as the prototypes' footprint.
using Footprint = std::array<std::uint8_t, 2>;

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

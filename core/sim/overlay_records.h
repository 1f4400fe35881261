#pragma once

#include <array>
#include <cstdint>

#include "core/base/json/describe.h"
#include "core/base/tile_pos.h"
#include "core/protos/transit_lot_def.h" // Footprint

#include <string_view>

namespace quarvane::sim {

// Overlay updates of the recheck queue, the burst roots and the influences. The control state sends
// them unchanged on its `InfoUpdate` channel, as the variants of the same names; each carries its JSON
// variant form here.

// A recheck key was queued (true) or taken (false).
struct RecheckQueue {
    TilePos tile;
    Footprint footprint;
    bool queued = false;

    friend bool operator==(const RecheckQueue&, const RecheckQueue&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("RecheckQueue", &RecheckQueue::tile, &RecheckQueue::footprint,
                                   &RecheckQueue::queued);
    }
};

// The tile became a burst root.
struct RecheckFromQueue {
    TilePos tile;

    friend bool operator==(const RecheckFromQueue&, const RecheckFromQueue&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("RecheckFromQueue", &RecheckFromQueue::tile);
    }
};

// Every burst root was consumed by a burst.
struct RecheckFromsFlush {
    friend bool operator==(const RecheckFromsFlush&, const RecheckFromsFlush&) = default;
    static constexpr auto json_variant() {
        return json::unit_variant<RecheckFromsFlush>("RecheckFromsFlush");
    }
};

// New value of one influence at one tile.
struct InfluenceValue {
    TilePos tile;
    std::int32_t value;

    friend bool operator==(const InfluenceValue&, const InfluenceValue&) = default;
};

// One influence's value update: the JSON form is the tuple variant (tile, value) under `Name`.
template <class Self>
constexpr auto influence_variant(std::string_view name) {
    return json::tuple_variant(name, static_cast<TilePos Self::*>(&Self::tile),
                               static_cast<std::int32_t Self::*>(&Self::value));
}

struct Pollution : InfluenceValue {
    static constexpr auto json_variant() { return influence_variant<Pollution>("Pollution"); }
};
struct FireSafety : InfluenceValue {
    static constexpr auto json_variant() { return influence_variant<FireSafety>("FireSafety"); }
};
struct Healthcare : InfluenceValue {
    static constexpr auto json_variant() { return influence_variant<Healthcare>("Healthcare"); }
};
struct CrimeSafety : InfluenceValue {
    static constexpr auto json_variant() { return influence_variant<CrimeSafety>("CrimeSafety"); }
};
struct Education : InfluenceValue {
    static constexpr auto json_variant() { return influence_variant<Education>("Education"); }
};

} // namespace quarvane::sim

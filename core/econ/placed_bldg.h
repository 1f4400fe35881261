#pragma once

// A building standing in the simulated city, its market connections, and the map from every tile it
// covers to it.

#include "core/base/tile_pos.h"
#include "core/protos/bldg_proto.h"
#include "core/transit/paths.h"
#include "core/transit/placed_lot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarvane {

// One market connection: a stored path and the amount it carries.
struct EconConnection {
    PathId path_id = 0;
    std::uint32_t amount = 0;

    friend bool operator==(const EconConnection&, const EconConnection&) = default;
};

// One market of one building: what it receives (demand) and what it delivers (supply).
struct BldgMarketState {
    std::vector<EconConnection> demand_connections;
    std::vector<EconConnection> supply_connections;
    std::uint64_t demand_met = 0;
    std::uint64_t supply_given = 0;
};

struct PlacedBldg {
    // One per market of the manifest, in manifest order.
    std::vector<BldgMarketState> market_states;
    AllMarketsReqsRef econ_proto;
    BldgProtoRef proto;
    // The corner with the smallest x and y; identifies the building.
    TilePos anchor;
    std::optional<std::uint64_t> construction_start;
    std::optional<std::uint64_t> abandonment_start;
    std::uint8_t rotation = 0;

    // A fresh building: empty market states, not abandoning.
    static std::shared_ptr<PlacedBldg> make(BldgProtoRef proto, TilePos anchor, std::uint8_t rotation,
                                            std::size_t market_count,
                                            std::optional<std::uint64_t> construction_start);

    bool abandoning() const { return abandonment_start.has_value(); }
    bool under_construction() const { return construction_start.has_value(); }

    // Every market's demand met and supply given reach their minimums. A building with more market
    // states than requirements is a broken invariant.
    bool markets_met() const;

    // Columns and rows of the building's transit lot in the world (swapped for rotations 1 and 3).
    std::pair<std::int32_t, std::int32_t> extent() const {
        return rotated_extent(proto->footprint(), rotation);
    }
    bool covers(TilePos t) const;
    // Where its utility providers and consumers are registered.
    TilePos utility_tile() const;
};

using PlacedBldgRef = std::shared_ptr<PlacedBldg>;

// Tile -> the building covering it; all tiles of one building share one record.
using BuildingsMap = std::unordered_map<TilePos, PlacedBldgRef>;

// The lot tile (0, 0) of a footprint placed at `anchor` in `rotation`, where the utilities attach.
TilePos utility_tile_of(Footprint footprint, TilePos anchor, std::uint8_t rotation);

// Whether two rectangles (corner, columns, rows) share a tile.
bool rects_overlap(TilePos a, std::int32_t aw, std::int32_t ah, TilePos b, std::int32_t bw, std::int32_t bh);

} // namespace quarvane

#pragma once

#include "core/base/json/describe.h"
#include "core/base/transit_mode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarvane {

// A footprint (w, h): w tiles along x, h tiles along y.
using Footprint = std::array<std::uint8_t, 2>;

// One through-movement layer of a transit lot: the listed modes may cross the edges that the
// connectivity grid opens, at the layer's speed, up to the layer's per-tile limit.
struct TransitLotThru {
    std::vector<TransitMode> modes;
    // 2h+1 rows of 2w+1 characters; '1' at an edge position opens that edge.
    std::vector<std::string> connectivity;
    double speed_mul = 1.0;
    std::optional<std::uint32_t> each_tile_limit;

    // The walk-and-pushcart layer open on every edge, as a free tile has.
    static TransitLotThru default_for_footprint(Footprint footprint);

    bool operator==(const TransitLotThru&) const = default;

    static constexpr auto json_record() {
        return json::record<TransitLotThru>("TransitLotThru", json::field("modes", &TransitLotThru::modes),
                                            json::field("connectivity", &TransitLotThru::connectivity),
                                            json::field("speed_mul", &TransitLotThru::speed_mul),
                                            json::field("each_tile_limit", &TransitLotThru::each_tile_limit));
    }
};

// One mode change offered, both ways, on the tiles its grid marks with 'X'.
struct TransitLotTransfer {
    std::array<TransitMode, 2> modes{};
    // h rows of w characters.
    std::vector<std::string> points;
    std::optional<std::uint32_t> each_tile_limit;

    bool operator==(const TransitLotTransfer&) const = default;

    static constexpr auto json_record() {
        return json::record<TransitLotTransfer>(
            "TransitLotTransfer", json::field("modes", &TransitLotTransfer::modes),
            json::field("points", &TransitLotTransfer::points),
            json::field("each_tile_limit", &TransitLotTransfer::each_tile_limit));
    }
};

struct TransitLotDef {
    std::vector<TransitLotThru> thru;
    std::vector<TransitLotTransfer> transfers;

    bool operator==(const TransitLotDef&) const = default;

    static constexpr auto json_record() {
        return json::record<TransitLotDef>("TransitLotDef", json::field("thru", &TransitLotDef::thru),
                                           json::field("transfers", &TransitLotDef::transfers));
    }
};

// The flag lists read from the grids, in reading order. The footprint only sizes the reservation:
// these never check the grid's shape (see transit_lot_shape_error for that).
std::vector<bool> parse_connectivity_columns(const TransitLotThru& layer, Footprint footprint);
std::vector<bool> parse_connectivity_rows(const TransitLotThru& layer, Footprint footprint);
std::vector<bool> parse_transfer_points(const TransitLotTransfer& transfer, Footprint footprint);

// The connectivity grid with every crossing open, borders included.
std::vector<std::string> gen_conn_all_open(Footprint footprint);

// Describes the first grid of the lot whose shape does not match the footprint (row count, or the
// number of characters of a row, counted in code points), or nothing when every grid fits.
std::optional<std::string> transit_lot_shape_error(const TransitLotDef& lot, Footprint footprint);

} // namespace quarvane

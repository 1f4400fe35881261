#include "core/game_control/auto_rotate.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/transit/placed_lot.h"

namespace quarvane::game_control {

namespace {

constexpr std::array<std::string_view, 10> kTurnedNames = {
    "School",
    "Bus Stop",
    "Hospital",
    "Fire Station",
    "Large Hospital",
    "Small Hospital",
    "Police Station",
    "Large Parking Deck",
    "Small Parking Deck",
    "Underground Metro Station",
};

// The lot of a tile no building covers.
const std::shared_ptr<const TransitLotProto>& empty_lot() {
    static const std::shared_ptr<const TransitLotProto> lot =
        std::make_shared<const TransitLotProto>(TransitLotProto::empty());
    return lot;
}

// Whether a bus may cross into the footprint from tile (x, y), which lies on side `side` of it.
bool bus_enters(const front_state::FrontState& front, std::int64_t x64, std::int64_t y64, unsigned side) {
    // Tiles beyond the 32-bit map hold nothing a bus could come from.
    if (x64 < INT32_MIN || x64 > INT32_MAX || y64 < INT32_MIN || y64 > INT32_MAX) return false;
    const auto x = static_cast<std::int32_t>(x64);
    const auto y = static_cast<std::int32_t>(y64);
    PlacedLot lot{empty_lot(), TilePos{x, y}, 0};
    if (const auto at = front.building_at(x, y);
        at && at->building && at->building->proto && at->building->proto->transit_proto) {
        lot = PlacedLot{at->building->proto->transit_proto, at->building->origin, at->building->rotation};
        // The front state covers a square as wide as the lot's longer side; the rest of that square is
        // no lot tile and lets nothing in.
        if (!lot.covers(x, y)) return false;
    }
    const TransitTileModeProto* bus = thru_record(lot.tile_at(x, y), TransitMode::GroundBus);
    // The side of the tile that faces the footprint, in the lot's own orientation.
    return bus != nullptr && bus->ingress_lurd[lot_side((side + 2) & 3, lot.rotation)];
}

unsigned circular_distance(unsigned a, unsigned b) {
    const unsigned d = a > b ? a - b : b - a;
    return d == 3 ? 1 : d;
}

} // namespace

bool is_auto_rotated(std::string_view friendly_name) {
    return std::find(kTurnedNames.begin(), kTurnedNames.end(), friendly_name) != kTurnedNames.end();
}

std::uint32_t auto_rotate_side_score(const front_state::FrontState& front, std::int32_t x, std::int32_t y,
                                     std::uint8_t w, std::uint8_t h, unsigned side) {
    std::uint32_t score = 0;
    const std::int64_t x0 = x, y0 = y;
    const unsigned length = side % 2 == 0 ? h : w;
    for (unsigned i = 0; i < length; ++i) {
        std::int64_t tx = 0, ty = 0;
        switch (side & 3) {
        case 0:
            tx = x0 - 1, ty = y0 + i;
            break;
        case 1:
            tx = x0 + i, ty = y0 - 1;
            break;
        case 2:
            tx = x0 + w, ty = y0 + i;
            break;
        default:
            tx = x0 + i, ty = y0 + h;
            break;
        }
        if (bus_enters(front, tx, ty, side & 3)) ++score;
    }
    return score;
}

std::optional<std::uint8_t> auto_rotation(const BldgProto& proto, const front_state::FrontState& front,
                                          std::int32_t x, std::int32_t y, std::uint8_t current) {
    if (!is_auto_rotated(proto.friendly_name) || !proto.transit_proto) return std::nullopt;
    const Footprint& footprint = proto.transit_proto->footprint;
    std::uint32_t best = 0;
    std::optional<std::uint8_t> chosen;
    for (unsigned side = 0; side < 4; ++side) {
        const std::uint32_t score = auto_rotate_side_score(front, x, y, footprint[0], footprint[1], side);
        if (score == 0) continue;
        const auto rotation = static_cast<std::uint8_t>((side + 3) % 4);
        if (score > best) {
            best = score;
            chosen = rotation;
        } else if (score == best && chosen &&
                   circular_distance(rotation, current & 3u) < circular_distance(*chosen, current & 3u)) {
            chosen = rotation;
        }
    }
    return chosen;
}

void auto_rotate_placement(const BldgProto& proto, const front_state::FrontState& front, std::int32_t x,
                           std::int32_t y, std::uint32_t& rotation) {
    if (const auto chosen = auto_rotation(proto, front, x, y, static_cast<std::uint8_t>(rotation & 0xFF)))
        rotation = *chosen;
}

} // namespace quarvane::game_control

/*
 * Helpers for transit tests. They build lot prototypes from small character grids and provide a
 * world wrapper that keeps every update it announces. layer and transfer describe one set of
 * modes. lot_proto turns a footprint and these descriptions into a shared prototype, and the named
 * protos build common tiles from it. RecordingWorld places lots and collects each
 * TransitInfoUpdate in the order the world emits it.
 */
#pragma once

// Small hand-drawn lots and a world that records what it announces.

#include "core/transit/explore.h"
#include "core/transit/transit_world.h"

#include <optional>
#include <string>
#include <vector>

namespace quarvane::test {

using M = TransitMode;

// Each grid for a 1 x 1 lot is three rows of three characters. The middle cell of each edge
// carries the side's mark, and the names give which sides the marks open.
inline const std::vector<std::string> kAllOpen{" 1 ", "1 1", " 1 "};
inline const std::vector<std::string> kLeftRight{" 0 ", "1 1", " 0 "};
inline const std::vector<std::string> kLeftOnly{" 0 ", "1 0", " 0 "};

// The parameters put limit before speed_mul, but they are passed in the struct's field order,
// where speed_mul comes first.
inline TransitLotThru layer(std::vector<TransitMode> modes, std::vector<std::string> grid,
                            std::optional<uint32_t> limit = std::nullopt, double speed_mul = 1.0) {
    return TransitLotThru{std::move(modes), std::move(grid), speed_mul, limit};
}

inline TransitLotTransfer transfer(TransitMode a, TransitMode b, std::vector<std::string> points,
                                   std::optional<uint32_t> limit = std::nullopt) {
    return TransitLotTransfer{{a, b}, std::move(points), limit};
}

// Every lot built here gets the same fixed name.
inline std::shared_ptr<const TransitLotProto> lot_proto(Footprint fp, std::vector<TransitLotThru> thru,
                                                        std::vector<TransitLotTransfer> transfers = {}) {
    return std::make_shared<const TransitLotProto>(transit_lot_proto_from_def(
        fp, std::string("test lot"), TransitLotDef{std::move(thru), std::move(transfers)}));
}

// A road tile: cars left and right with a per-tile limit, walking everywhere.
inline std::shared_ptr<const TransitLotProto> road_proto(std::optional<uint32_t> limit = 40) {
    return lot_proto({1, 1}, {layer({M::GroundCar}, kLeftRight, limit), layer({M::GroundWalk}, kAllOpen)});
}

// A road tile where walkers may take a car.
inline std::shared_ptr<const TransitLotProto>
parking_road_proto(std::optional<uint32_t> transfer_limit = std::nullopt) {
    return lot_proto({1, 1}, {layer({M::GroundCar}, kLeftRight, 40), layer({M::GroundWalk}, kAllOpen)},
                     {transfer(M::GroundWalk, M::GroundCar, {"X"}, transfer_limit)});
}

// Subway track: rail left and right, underground only.
inline std::shared_ptr<const TransitLotProto> rail_proto() {
    return lot_proto({1, 1}, {layer({M::UnderRail}, kLeftRight)});
}

// A station: walking above, rail below, and the change between them.
inline std::shared_ptr<const TransitLotProto> station_proto() {
    return lot_proto({1, 1}, {layer({M::GroundWalk}, kAllOpen), layer({M::UnderRail}, kLeftRight)},
                     {transfer(M::UnderRail, M::GroundWalk, {"X"})});
}

inline std::shared_ptr<const TransitLotProto> free_proto() {
    return std::make_shared<const TransitLotProto>(TransitLotProto::empty());
}

// updates is declared before world, so it exists before the world's callback can push into it. The
// callback captures this, so a RecordingWorld must stay where it was built.
struct RecordingWorld {
    std::vector<TransitInfoUpdate> updates;
    TransitWorld world{[this](const TransitInfoUpdate& u) { updates.push_back(u); }};

    // Returns the placed handle so tests can compare it with what the layers report for a tile.
    PlacedLotHandle place(std::shared_ptr<const TransitLotProto> proto, int32_t x, int32_t y,
                          uint8_t rotation = 0) {
        auto lot = make_placed_lot(std::move(proto), TilePos{x, y}, rotation);
        world.place_lot(lot);
        return lot;
    }
};

inline Path path_of(std::vector<PathStep> steps, uint32_t capacity = 0) {
    return Path::from_steps(std::move(steps), capacity);
}

} // namespace quarvane::test

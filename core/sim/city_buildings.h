#pragma once

// The city's buildings: the map from every covered tile to its building, the dense index of the same
// tiles that the surveys read, and the room index kept over them. This is the only code that writes
// them, so the map and the dense index change together, tile for tile.

#include "core/base/tile_pos.h"
#include "core/econ/building_tiles.h"
#include "core/econ/placed_bldg.h"
#include "core/econ/room_index.h"
#include "core/protos/markets.h"

#include <optional>
#include <vector>

namespace quarvane::sim {

class CityBuildings {
public:
    explicit CityBuildings(const MarketNames& markets) : markets_(&markets) {}

    const BuildingsMap& map() const { return map_; }
    const BuildingTiles& tiles() const { return tiles_; }

    // Enters the building under every tile of its rectangle, replacing whatever was entered there.
    void enter(const PlacedBldgRef& building);
    // Takes the building out of every tile of its rectangle that still holds it.
    void take_out(const PlacedBldgRef& building);

    // The building anchored at `anchor` was entered, taken out, finished or connected: its roomless mark
    // in the dense index is set afresh, and its room in the kept room index is stale until the next use.
    void room_changed(TilePos anchor);
    // What the standing buildings still offer, by where they stand: counted once, then updated for the
    // buildings that changed.
    const RoomIndex& room_index();
    // Tests: every use of the kept room index compares it with a fresh count first.
    void verify_room_on_use(bool on) { verify_room_ = on; }

private:
    const MarketNames* markets_;
    BuildingsMap map_;
    BuildingTiles tiles_;
    std::optional<RoomIndex> room_index_;
    std::vector<TilePos> room_stale_;
    bool verify_room_ = false;
};

} // namespace quarvane::sim

#include "core/front_state/front_state.h"

namespace quarvane::front_state {

std::optional<BuildingAt> FrontState::building_at(std::int32_t x, std::int32_t y) const {
    const TilePos tile{x, y};
    const BuildingSet& player = city_.player_placed;
    if (const PlacedBuildingRef* b = player.find_entry(tile)) {
        const TilePos origin = (*b)->origin;
        return BuildingAt{player.construction_start(origin), *b, player.is_abandoned(origin)};
    }

    const BuildingSet& sim = city_.sim_placed;
    const PlacedBuildingRef* found = sim.find_entry(tile);
    if (found == nullptr) return std::nullopt;
    const TilePos origin = (*found)->origin;
    // A player building on any tile of the footprint hides the simulation's building until the
    // simulation reports what it made of the player's edit. The queried tile itself is known free.
    if (!player.by_tile().empty()) {
        bool covered = false;
        for_each_footprint_tile(origin, footprint_width(*(*found)->proto), [&](TilePos t) {
            covered = covered || (t != tile && player.find_entry(t) != nullptr);
        });
        if (covered) return std::nullopt;
    }
    return BuildingAt{sim.construction_start(origin), *found, sim.is_abandoned(origin)};
}

bool FrontState::tile_has_underground(std::int32_t x, std::int32_t y) const {
    auto standing = building_at(x, y);
    return standing && standing->building->proto->transit_proto->anything_underground;
}

} // namespace quarvane::front_state

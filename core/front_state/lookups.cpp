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
    // simulation reports what it made of the player's edit.
    if (!player.by_tile().empty() && hidden_by_player(**found)) return std::nullopt;
    return BuildingAt{sim.construction_start(origin), *found, sim.is_abandoned(origin)};
}

bool FrontState::hidden_by_player(const PlacedBuilding& sim_building) const {
    // The answer depends only on the building and the player's tiles: it is found once per building for
    // as long as the player's tiles stay as they are, rather than on every tile of every lookup.
    const BuildingSet& player = city_.player_placed;
    const std::uint64_t version = player.tiles_version();
    if (const std::optional<bool> known = sim_building.player_cover.at(version)) return *known;
    bool covered = false;
    for_each_footprint_tile(sim_building.origin, footprint_width(*sim_building.proto),
                            [&](TilePos t) { covered = covered || player.find_entry(t) != nullptr; });
    sim_building.player_cover.record(version, covered);
    return covered;
}

bool FrontState::tile_has_underground(std::int32_t x, std::int32_t y) const {
    auto standing = building_at(x, y);
    return standing && standing->building->proto->transit_proto->anything_underground;
}

} // namespace quarvane::front_state

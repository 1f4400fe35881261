#include "core/front_state/front_state.h"

namespace quarvane::front_state {

std::optional<BuildingAt> FrontState::building_at(std::int32_t x, std::int32_t y) const {
    const TilePos tile{x, y};
    const BuildingSet& player = city_.player_placed;
    const BuildingSet& sim = city_.sim_placed;
    // The simulation's set is asked first: its building's footprint holds the tile, so when no player
    // building stands on that footprint (known with the building, see hidden_by_player) none stands on
    // the tile, and the player's set need not be probed. Otherwise the player's building answers, and
    // without one the simulation's building is hidden.
    const PlacedBuildingRef* found = sim.find_entry(tile);
    if (found != nullptr && (player.by_tile().empty() || !hidden_by_player(**found))) {
        BuildingSet::OriginStatus status = sim.origin_status(**found);
        return BuildingAt{status.construction_started, *found, status.abandoned};
    }
    if (const PlacedBuildingRef* b = player.find_entry(tile)) {
        BuildingSet::OriginStatus status = player.origin_status(**b);
        return BuildingAt{status.construction_started, *b, status.abandoned};
    }
    return std::nullopt;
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

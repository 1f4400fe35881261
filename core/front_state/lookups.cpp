#include "core/front_state/front_state.h"

namespace quarvane::front_state {

namespace {

// origin_status for a building of `set`, answered from the flags kept with the building when they are
// current, as they are for nearly every lookup; the set's own function finds them otherwise. Written
// out here so that the common case is a few instructions in the lookup rather than a call: the fewer
// instructions each lookup takes, the more lookups' cache misses the processor overlaps.
[[gnu::always_inline]] inline BuildingSet::OriginStatus origin_status_of(const BuildingSet& set,
                                                                         const PlacedBuilding& building) {
    if (const std::optional<OriginStatusMemo::Flags> flags = building.origin_status.at(set.status_version());
        flags && !flags->under_construction) [[likely]] {
        return BuildingSet::OriginStatus{std::nullopt, flags->abandoned};
    }
    return set.origin_status(building);
}

[[gnu::always_inline]] inline std::optional<BuildingAt> building_at_in(const BuildingSet& set,
                                                                       const PlacedBuildingRef& building) {
    BuildingSet::OriginStatus status = origin_status_of(set, *building);
    return std::optional<BuildingAt>(std::in_place, status.construction_started, building, status.abandoned);
}

} // namespace

std::optional<BuildingAt> FrontState::building_at(std::int32_t x, std::int32_t y) const {
    const TilePos tile{x, y};
    const BuildingSet& player = city_.player_placed;
    const BuildingSet& sim = city_.sim_placed;
    // The simulation's set is asked first: its building's footprint holds the tile, so when no player
    // building stands on that footprint (known with the building, see hidden_by_player) none stands on
    // the tile, and the player's set need not be probed. Otherwise the player's building answers, and
    // without one the simulation's building is hidden.
    const PlacedBuildingRef* found = sim.find_entry(tile);
    if (found != nullptr) {
        bool hidden = false;
        if (!player.by_tile().empty()) {
            const std::optional<bool> known = (*found)->player_cover.at(player.tiles_version());
            hidden = known ? *known : hidden_by_player(**found);
        }
        if (!hidden) return building_at_in(sim, *found);
    }
    if (const PlacedBuildingRef* b = player.find_entry(tile)) return building_at_in(player, *b);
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

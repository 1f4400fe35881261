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
    if (!player.by_tile().empty() && hidden_by_player(*found)) return std::nullopt;
    return BuildingAt{sim.construction_start(origin), *found, sim.is_abandoned(origin)};
}

std::size_t FrontState::BuildingPtrHash::operator()(const PlacedBuilding* p) const noexcept {
    // Buildings are aligned and allocated close together: spread their addresses over the buckets.
    std::uint64_t z = reinterpret_cast<std::uintptr_t>(p);
    z = (z ^ (z >> 31)) * 0x7fb5d329728ea185ULL;
    return static_cast<std::size_t>(z ^ (z >> 27));
}

bool FrontState::hidden_by_player(const PlacedBuildingRef& sim_building) const {
    const BuildingSet& player = city_.player_placed;
    HiddenBySim& cache = hidden_by_player_;
    if (cache.player_version != player.tiles_version()) {
        cache.answers.clear();
        cache.player_version = player.tiles_version();
    }
    const PlacedBuilding* key = sim_building.get();
    if (auto it = cache.answers.find(key); it != cache.answers.end() && !it->second.first.expired())
        return it->second.second;
    // Buildings the simulation has replaced since keep their entries until the next clearing; keep
    // those from piling up while the player's tiles stay unchanged.
    if (cache.answers.size() >= city_.sim_placed.by_tile().size() + 64) cache.answers.clear();
    bool covered = false;
    for_each_footprint_tile(sim_building->origin, footprint_width(*sim_building->proto),
                            [&](TilePos t) { covered = covered || player.find_entry(t) != nullptr; });
    cache.answers.insert_or_assign(
        key, std::make_pair(std::weak_ptr<const PlacedBuilding>(sim_building), covered));
    return covered;
}

bool FrontState::tile_has_underground(std::int32_t x, std::int32_t y) const {
    auto standing = building_at(x, y);
    return standing && standing->building->proto->transit_proto->anything_underground;
}

} // namespace quarvane::front_state

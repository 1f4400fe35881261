/*
 * Thin adapters from a subscribed tile to the transit world's traffic, path and reachability
 * queries, returning plain values the simulation puts into its query messages.
 */
#include "core/transit/answers.h"

#include <algorithm>

namespace quarvane {

PathsEndRect paths_end_rect(TilePos tile, const std::optional<BuildingFootprint>& building) {
    // Without a building the rectangle is the tile alone, 1 x 1; with one, the extent comes from
    // its footprint under its rotation, placed at its anchor.
    if (!building) return PathsEndRect{tile, 1, 1};
    const auto [w, h] = rotated_extent(building->footprint, building->rotation);
    return PathsEndRect{building->anchor, w, h};
}

TrafficInfo traffic_answer(const TransitWorld& world, TilePos tile) {
    return world.traffic_update(tile.x, tile.y);
}

VisualPaths paths_thru_answer(const TransitWorld& world, TilePos tile) {
    const std::vector<PathId> ids = paths_thru_info(world.paths_storage(), tile.x, tile.y);
    return visual_paths_build(world.paths_storage(), ids);
}

VisualPaths paths_end_answer(const TransitWorld& world, const PathsEndRect& rect) {
    const std::vector<PathId> ids =
        paths_end_info(world.paths_storage(), rect.anchor.x, rect.anchor.y, rect.width, rect.height);
    return visual_paths_build(world.paths_storage(), ids);
}

std::vector<std::pair<TilePos, TransitMode>> reachable_answer(const TransitWorld& world,
                                                              BudgetOnlyScratch& scratch, TilePos tile,
                                                              SurveyMarketType type, ProfilerRef profiler) {
    PlacedLotHandle lot = world.aboveground_layer().get(tile.x, tile.y);
    // A tile with no lot is searched from a lot built on the spot from the layer's default lot.
    const PlacedLot free_here{world.aboveground_layer().default_lot(), tile, 0};
    const PlacedLot& from = lot ? *lot : free_here;
    const auto reached = explore_hypothetical_budget_only(world, scratch, from, kExploreBudget,
                                                          survey_market_modes(type), profiler);
    std::vector<std::pair<TilePos, TransitMode>> out;
    out.reserve(reached.size());
    for (const auto& r : reached)
        out.emplace_back(r.tile, r.mode);
    // Pairs sort by tile and then mode, so equal cities give identical answers whatever order the
    // search reached them in.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quarvane

// The subscription answers and the burst exploration, computed by the transit world and converted
// into the records the simulation reports.

#include "core/sim/control_state.h"

#include <algorithm>
#include <vector>

namespace quarvane::sim {

TrafficInfo ControlState::traffic_info_at(TilePos tile) const {
    return traffic_answer(transit_, tile);
}

VisualPaths ControlState::paths_thru_at(TilePos tile) const {
    return paths_thru_answer(transit_, tile);
}

VisualPaths ControlState::paths_end_at(TilePos tile) const {
    // Asks over a rectangle derived from the tile and the footprint of any building there, rather
    // than over the tile alone.
    return paths_end_answer(transit_, paths_end_rect(tile, building_footprint_at(tile)));
}

ReachableTiles ControlState::reachable_from(TilePos tile, SurveyMarketType market) {
    ProfilerRef profiler;
    // Without an attached profiler the reference stays default-constructed and is passed on as it
    // is.
    if (profiler_ != nullptr) profiler = ProfilerRef(*profiler_);
    return ReachableTiles{reachable_answer(transit_, exploration_scratch_, tile, market, profiler)};
}

std::unordered_set<TilePos> ControlState::explore_from_burst_roots(Profiler&) {
    const std::vector<TilePos> roots(burst_roots().begin(), burst_roots().end());
    // Exploration from all burst roots stops at kExploreBudget; the reached tiles, held only by
    // reference, are copied into a set the caller owns.
    const TileHashSet& reached =
        explore_budget_only_from_roots(transit_, exploration_scratch_, roots, kExploreBudget);
    return std::unordered_set<TilePos>(reached.begin(), reached.end());
}

} // namespace quarvane::sim

// The subscription answers and the burst exploration, computed by the transit world and converted
// into the records the simulation reports.

#include "core/sim/control_state.h"

#include <algorithm>
#include <vector>

namespace quarvane::sim {

namespace {

VisualPaths to_output(const quarvane::VisualPaths& paths) {
    VisualPaths out;
    out.by_tile.reserve(paths.by_tile.size());
    for (const auto& [tile, stubs] : paths.by_tile) {
        VisualPathsTile t;
        for (std::size_t side = 0; side < 4; ++side)
            t.lurd[side].counts_by_mode = stubs.lurd[side].counts_by_mode;
        out.by_tile.emplace_back(tile, std::move(t));
    }
    out.ends_by_mode.reserve(paths.ends_by_mode.size());
    for (const auto& [tile, modes] : paths.ends_by_mode)
        out.ends_by_mode.emplace_back(tile, modes);
    return out;
}

} // namespace

TrafficInfo ControlState::traffic_info_at(TilePos tile) const {
    const quarvane::TrafficInfo t = traffic_answer(transit_, tile);
    return TrafficInfo{t.road_usage_percent, t.bus_usage, t.bus_max,      t.truck_usage,     t.truck_max,
                       t.car_usage,          t.car_max,   t.foot_traffic, t.pushcart_traffic};
}

VisualPaths ControlState::paths_thru_at(TilePos tile) const {
    return to_output(paths_thru_answer(transit_, tile));
}

VisualPaths ControlState::paths_end_at(TilePos tile) const {
    return to_output(paths_end_answer(transit_, paths_end_rect(tile, building_footprint_at(tile))));
}

ReachableTiles ControlState::reachable_from(TilePos tile, SurveyMarketType market) {
    ProfilerRef profiler;
    if (profiler_ != nullptr) profiler = ProfilerRef(*profiler_);
    return ReachableTiles{reachable_answer(transit_, exploration_scratch_, tile, market, profiler)};
}

std::unordered_set<TilePos> ControlState::explore_from_burst_roots(Profiler&) {
    const std::vector<TilePos> roots(burst_roots().begin(), burst_roots().end());
    const TileHashSet& reached =
        explore_budget_only_from_roots(transit_, exploration_scratch_, roots, kExploreBudget);
    return std::unordered_set<TilePos>(reached.begin(), reached.end());
}

} // namespace quarvane::sim

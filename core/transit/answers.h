#pragma once

// The traffic, path and reachability answers to tile subscriptions, as plain records the simulation
// forwards in its query messages.

#include "core/transit/explore.h"
#include "core/transit/transit_world.h"
#include "core/transit/visual_paths.h"

#include <optional>
#include <utility>
#include <vector>

namespace quarvane {

// The rectangle whose path ends a `PathsEnd` subscription reports.
struct PathsEndRect {
    TilePos anchor;
    int32_t width = 1;
    int32_t height = 1;
};

// A building standing on a subscribed tile, as far as the path answers need it.
struct BuildingFootprint {
    TilePos anchor;
    Footprint footprint{};
    uint8_t rotation = 0;
};

// The building's anchor and rotated footprint, or the tile itself when no building covers it.
PathsEndRect paths_end_rect(TilePos tile, const std::optional<BuildingFootprint>& building);

TrafficInfo traffic_answer(const TransitWorld& world, TilePos tile);
VisualPaths paths_thru_answer(const TransitWorld& world, TilePos tile);
VisualPaths paths_end_answer(const TransitWorld& world, const PathsEndRect& rect);

// Every (tile, mode) reachable within the budget from the lot on the tile (a free tile when none),
// in the survey modes of the market type; sorted by tile, then mode.
std::vector<std::pair<TilePos, TransitMode>> reachable_answer(const TransitWorld& world,
                                                              BudgetOnlyScratch& scratch, TilePos tile,
                                                              SurveyMarketType type,
                                                              ProfilerRef profiler = {});

} // namespace quarvane

// The seams of the control state that the transit, utilities, zone-growth and construction work fills
// in. Each changes nothing and reports nothing until its module is connected, so that the loop and the
// message dispatch can run end to end without anything pretending to have happened.

#include "core/sim/control_state.h"

namespace quarvane::sim {

bool ControlState::recheck_queue_has_waiting_keys() const {
    return false;
}

void ControlState::complete_construction_at(TilePos) {
    ++counters_.constructions_due;
    counters_.last_construction_due_at = time_.now();
}

void ControlState::process_one_abandon_at(TilePos, Profiler&) {}

void ControlState::insert_loaded_building(const SaveBuildingEntry&, std::shared_ptr<const BldgProto>,
                                          Profiler&) {}

void ControlState::reconnect_loaded_buildings(const std::vector<SaveBuildingEntry>&, Profiler&) {}

void ControlState::change_zone(TilePos, std::optional<ZoneType>, Profiler&) {}

void ControlState::place_conduit(UtilId, TilePos, Profiler&) {}

void ControlState::demolish_conduit(UtilId, TilePos, Profiler&) {}

std::vector<TilePos> ControlState::place_subway_lot(const BldgProto&, TilePos, Profiler&) {
    return {};
}

std::vector<TilePos> ControlState::remove_subway_lot(const BldgProto&, const BldgProto&, TilePos, Profiler&) {
    return {};
}

void ControlState::recheck_building_at(TilePos, Profiler&) {}

std::unordered_set<TilePos> ControlState::explore_from_burst_roots(Profiler&) {
    return {};
}

void ControlState::queue_rechecks_at(TilePos) {}

// With no buildings, lots or networks in the city yet, every answer is the empty one.
EconInfo ControlState::econ_info_at(TilePos) const {
    return {};
}
UtilInfo ControlState::util_info_at(TilePos) const {
    return {};
}
TrafficInfo ControlState::traffic_info_at(TilePos) const {
    return {};
}
VisualPaths ControlState::paths_thru_at(TilePos) const {
    return {};
}
VisualPaths ControlState::paths_end_at(TilePos) const {
    return {};
}
ReachableTiles ControlState::reachable_from(TilePos, SurveyMarketType) {
    return {};
}

} // namespace quarvane::sim

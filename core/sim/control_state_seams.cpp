// The seams of the control state that the placement, construction, transit and zone-growth work fills
// in. Each changes nothing and reports nothing until its module is connected, so that the loop and the
// message dispatch run end to end without anything pretending to have happened.

#include "core/sim/control_state.h"

namespace quarvane::sim {

// The buildings map arrives with placement; until then no tile is covered.
const BuildingsView& ControlState::buildings_view() const {
    static const NoBuildings none;
    return none;
}

std::optional<BuildingFootprint> ControlState::building_footprint_at(TilePos) const {
    return std::nullopt;
}

std::optional<TilePos> ControlState::building_utility_tile_at(TilePos) const {
    return std::nullopt;
}

void ControlState::start_abandonment_of_building_at(TilePos) {}

std::optional<InfluencedBuilding> ControlState::influenced_building_at(TilePos) const {
    return std::nullopt;
}

void ControlState::demolish_zoned_building_at(TilePos, std::optional<ZoneType>, Profiler&) {}

void ControlState::do_recheck(const RecheckKey&, Profiler&) {}

void ControlState::complete_construction_at(TilePos) {
    ++counters_.constructions_due;
    counters_.last_construction_due_ns = time_.now().time_since_epoch().count();
}

void ControlState::process_one_abandon_at(TilePos, Profiler&) {}

void ControlState::insert_loaded_building(const SaveBuildingEntry&, std::shared_ptr<const BldgProto>,
                                          Profiler&) {}

void ControlState::reconnect_loaded_buildings(const std::vector<SaveBuildingEntry>&, Profiler&) {}

std::vector<TilePos> ControlState::place_subway_lot(const BldgProto&, TilePos, Profiler&) {
    return {};
}

std::vector<TilePos> ControlState::remove_subway_lot(const BldgProto&, const BldgProto&, TilePos, Profiler&) {
    return {};
}

void ControlState::recheck_building_at(TilePos, Profiler&) {}

// Market states arrive with the buildings map: until then no tile has a building to report.
EconInfo ControlState::econ_info_at(TilePos) const {
    return {};
}

} // namespace quarvane::sim

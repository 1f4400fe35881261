// The control state's buildings as the other modules see them (recheck queue, influences, utilities),
// and the operations that messages reach: zoning, subways, loading and the construction timers.

#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"

#include <algorithm>

namespace quarvane::sim {

void ControlState::note_recheck_queue_length() {
    const std::uint64_t len = recheck_queue_.size();
    if (len > counters_.peak_recheck_queue.load(std::memory_order_relaxed))
        counters_.peak_recheck_queue.store(len, std::memory_order_relaxed);
}

void ControlState::queue_rechecks_at(TilePos tile) {
    zone_map_.queue_rechecks(recheck_queue_, tile, buildings_view());
}

std::optional<TilePos> ControlState::building_utility_tile_at(TilePos tile) const {
    auto it = buildings_.map().find(tile);
    if (it == buildings_.map().end()) return std::nullopt;
    return it->second->utility_tile();
}

void ControlState::start_abandonment_of_building_at(TilePos tile) {
    auto it = buildings_.map().find(tile);
    if (it == buildings_.map().end()) broken_invariant("abandonment started where no building stands");
    start_abandonment(*it->second);
}

std::optional<InfluencedBuilding> ControlState::influenced_building_at(TilePos tile) const {
    auto it = buildings_.map().find(tile);
    if (it == buildings_.map().end()) return std::nullopt;
    const PlacedBldg& b = *it->second;
    const AoeReqs& r = b.proto->aoe_reqs;
    return InfluencedBuilding{b.anchor, b.abandoning(),
                              InfluenceLimits{r.max_pollution, r.min_fire_safety, r.min_healthcare,
                                              r.min_crime_safety, r.min_education}};
}

void ControlState::demolish_zoned_building_at(TilePos tile, std::optional<ZoneType> new_zone,
                                              Profiler& profiler) {
    auto it = buildings_.map().find(tile);
    if (it == buildings_.map().end()) return;
    const PlacedBldgRef b = it->second;
    // A zoned building goes when its land is rezoned; a player's building stays.
    if (b->proto->zone && b->proto->zone != new_zone)
        profiler.scope("demolish_building", [&] { demolish_building_at(b, profiler); });
}

void ControlState::complete_construction_at(TilePos anchor) {
    ++counters_.constructions_due;
    counters_.last_construction_due_ns = time_.now().time_since_epoch().count();
    auto it = buildings_.map().find(anchor);
    if (it == buildings_.map().end()) return;
    PlacedBldg& b = *it->second;
    if (b.anchor != anchor || !b.construction_start) return;
    // An entry of an earlier building at the same place is not yet due for this one.
    if (*b.construction_start + b.proto->construct_time > clock_.tick_count()) return;
    b.construction_start.reset();
    room_changed(b.anchor);
    if (b.econ_proto->any_influences) {
        if (!transit_.aboveground_layer().get(anchor.x, anchor.y) &&
            !transit_.underground_layer().get(anchor.x, anchor.y))
            broken_invariant("completed building without its transit lot");
        burst_roots_.add(anchor);
    }
}

void ControlState::insert_loaded_building(const SaveBuildingEntry& entry,
                                          std::shared_ptr<const BldgProto> proto,
                                          std::optional<std::uint64_t> construction_start,
                                          Profiler& profiler) {
    const std::uint8_t rotation = entry.rotation();
    if (rotation > 3) {
        print_err("(Sim Engine) Skipping '{}' from save file: rotation {} out of range", entry.proto_name(),
                  rotation);
        return;
    }
    const auto [w, h] = rotated_extent(proto->footprint(), rotation);
    if (!within_range(entry.tile(), w, h)) {
        print_err("(Sim Engine) Skipping '{}' from save file: {} beyond the coordinate range",
                  entry.proto_name(), tile_debug(entry.tile()));
        return;
    }
    auto b = PlacedBldg::make(std::move(proto), entry.tile(), rotation, protos_->market_names.len(),
                              construction_start);
    insert_building(b, false, profiler);
}

void ControlState::reconnect_loaded_buildings(const std::vector<SaveBuildingEntry>& entries,
                                              Profiler& profiler) {
    for (const SaveBuildingEntry& entry : entries) {
        auto it = buildings_.map().find(entry.tile());
        if (it == buildings_.map().end()) continue; // skipped in stage 1, or covered by a later entry
        PlacedBldgRef b = it->second;
        bool ok = influences_met(*b) && utilities_met_at(entry.tile());
        if (ok && !b->markets_met()) {
            const auto lot = transit_.aboveground_layer().get(b->anchor.x, b->anchor.y);
            const auto under = lot ? lot : transit_.underground_layer().get(b->anchor.x, b->anchor.y);
            if (!under) broken_invariant("loaded building without its transit lot");
            ok = try_meeting_all_market_reqs(*b, full_surveys_of(*under, profiler));
        }
        // Stage 1 re-enters every building, the player's among them (they were placed once already by
        // the edits that came before the load): taking a utility provider or an influence out for a
        // moment starts the abandonment of its neighbours. What counts is the city as it stands now.
        if (!ok && !b->abandoning()) start_abandonment(*b);
        if (ok && b->abandoning()) stop_abandonment(*b);
    }
}

std::vector<TilePos> ControlState::place_subway_lot(const BldgProto& subway, TilePos tile,
                                                    Profiler& profiler) {
    const auto s = place_transit_lot(make_placed_lot(subway.transit_proto, tile, 0), profiler);
    return {s.begin(), s.end()};
}

std::vector<TilePos> ControlState::remove_subway_lot(const BldgProto& subway, const BldgProto& nothing,
                                                     TilePos tile, Profiler& profiler) {
    const PlacedLot lot{subway.transit_proto, tile, 0};
    const auto s = remove_transit_lot(lot, nothing.transit_proto, profiler);
    return {s.begin(), s.end()};
}

} // namespace quarvane::sim

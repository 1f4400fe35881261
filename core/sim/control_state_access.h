#pragma once

// The way in for tests and benchmarks: the control state's parts, and single steps of its loop and of its
// building operations, driven one call at a time. Nothing of the simulation itself goes through here.

#include "core/sim/control_state.h"

#include <unordered_set>
#include <vector>

namespace quarvane::sim {

struct ControlStateAccess {
    // ---- The parts ----
    static CityBuildings& buildings(ControlState& s) { return s.buildings_; }
    static BuildingTimers& timers(ControlState& s) { return s.timers_; }
    static BurstRoots& burst_roots(ControlState& s) { return s.burst_roots_; }
    static const CheckQueue& recheck_queue(const ControlState& s) { return s.recheck_queue_; }
    static const ZoneMap& zone_map(const ControlState& s) { return s.zone_map_; }
    static const TransitWorld& transit(const ControlState& s) { return s.transit_; }
    static const UtilitiesWorld& utilities(const ControlState& s) { return s.utilities_; }
    static const AoeUniverse& influences(const ControlState& s) { return s.influences_; }
    static SurveyWorld survey_world(const ControlState& s) { return s.survey_world(); }

    // ---- The loop's steps, one at a time ----
    static void timing_update(ControlState& s) { s.timing_update(); }
    static void process_construction(ControlState& s, Profiler& p) { s.process_construction(p); }
    static void process_abandons(ControlState& s, Profiler& p) { s.process_abandons(p); }
    static void answer(ControlState& s, SubType kind) { s.subscriptions_.answer(kind, s.answer_sources()); }
    static bool recheck_or_burst(ControlState& s, Profiler& p) { return s.recheck_or_burst(p); }
    static void do_recheck(ControlState& s, const RecheckKey& key, Profiler& p) { s.do_recheck(key, p); }

    // ---- Buildings ----
    static void start_abandonment(ControlState& s, PlacedBldg& b) { s.start_abandonment(b); }
    static bool utilities_met_at(const ControlState& s, TilePos tile) { return s.utilities_met_at(tile); }
    static void apply_influence_change(ControlState& s, const std::vector<TilePos>& tiles,
                                       bool retry_growth) {
        s.apply_influence_change(tiles, retry_growth);
    }
    static FullSurveys full_surveys_of(ControlState& s, const PlacedLot& lot, Profiler& p) {
        return s.full_surveys_of(lot, p);
    }
    static bool connect_market_side(ControlState& s, PlacedBldg& building, std::size_t market,
                                    const OneMarketReqs& reqs, const MarketSurvey& survey,
                                    SurveyMarketType type, const FullSurveys& surveys, bool demand_side) {
        return s.connect_market_side(building, market, reqs, survey, type, surveys, demand_side);
    }
    static void disconnect_path(ControlState& s, PathId id, std::unordered_set<TilePos>& abandoned) {
        s.disconnect_path(id, abandoned);
    }
    // Traffic no building of the caller makes: a path stored with its amount, loading the tiles it
    // crosses as a connection's path does.
    static PathId store_path(ControlState& s, Path path, std::int32_t amount) {
        return s.transit_.store_path(std::move(path), amount);
    }
    static std::unordered_set<TilePos> clear_paths_from_lot(ControlState& s, const PlacedLot& lot,
                                                            Profiler& p) {
        return s.clear_paths_from_lot(lot, p);
    }
};

} // namespace quarvane::sim

// Construction and abandonment of buildings, and their market connections.

#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <limits>

namespace quarvane::sim {

namespace {

// Gathers the prototype's area-of-effect requirements into the limits the influence universe
// tests: one maximum (pollution) followed by four minimums (fire safety, healthcare, crime safety,
// education), in the field order InfluenceLimits takes them.
InfluenceLimits limits_of(const BldgProto& p) {
    const AoeReqs& r = p.aoe_reqs;
    return InfluenceLimits{r.max_pollution, r.min_fire_safety, r.min_healthcare, r.min_crime_safety,
                           r.min_education};
}

// Takes the connection over `id` out of one list; returns how many were taken.
int take_connection(std::vector<EconConnection>& list, std::uint64_t& total, PathId id) {
    // Every entry carrying `id` is removed, not just the first, and each removed amount is
    // subtracted from the building's running total, so `total` stays the sum of what is left. For
    // example, list [(id 5, 3), (id 7, 2)] with total 5 and id 5 leaves [(id 7, 2)], total 2, and
    // returns 1.
    int taken = 0;
    for (auto it = list.begin(); it != list.end();) {
        if (it->path_id != id) {
            ++it;
            continue;
        }
        // An amount above the total would wrap the unsigned subtraction, so it is treated as a
        // broken invariant before anything is changed.
        if (it->amount > total) broken_invariant("econ connection amount above the building's total");
        total -= it->amount;
        // erase returns the iterator after the removed entry, which is why the loop only advances
        // on a mismatch.
        it = list.erase(it);
        ++taken;
    }
    return taken;
}

// The market's index in MarketNames decides which survey table is read: freight markets read the
// freight table, every other market reads the passenger table.
SurveyMarketType market_type(const MarketNames& markets, std::size_t i) {
    return markets.is_freight(i) ? SurveyMarketType::Freight : SurveyMarketType::Passenger;
}

} // namespace

// Only the anchor tile is tested against the prototype's limits.
bool ControlState::influences_met(const PlacedBldg& building) const {
    return influences_.reqs_met(limits_of(*building.proto), building.anchor);
}

// The start tick is stored on the building, and the timer is set for start + abandon_time on the
// same tick count. For example, with now 100 and abandon_time 30, the timer falls due at 130.
// process_one_abandon_at recomputes that same sum when the timer fires.
void ControlState::start_abandonment(PlacedBldg& building) {
    const std::uint64_t now = clock_.tick_count();
    building.abandonment_start = now;
    timers_.start_abandonment(building.anchor, now + building.proto->abandon_time);
    send_output(SimOutputMsg::AbandonState{building.anchor, true});
}

// timers_ is not touched here. When a pending abandonment timer later falls due,
// process_one_abandon_at finds no start and returns.
void ControlState::stop_abandonment(PlacedBldg& building) {
    building.abandonment_start.reset();
    send_output(SimOutputMsg::AbandonState{building.anchor, false});
}

FullSurveys ControlState::full_surveys_of(const PlacedLot& lot, Profiler& profiler) {
    ++counters_.full_surveys;
    // full_exploration_scratch_ is reused across surveys, so each survey overwrites what the
    // previous one left there.
    return get_full_surveys(survey_world(), full_exploration_scratch_, lot, profiler);
}

namespace {

// The transit lot a building stands on; its absence is a broken invariant.
PlacedLotHandle lot_of(const TransitWorld& transit, const PlacedBldg& b) {
    // A lot on the aboveground layer whose origin is not this anchor belongs to something else
    // covering the tile, so the underground layer is tried next.
    auto lot = transit.aboveground_layer().get(b.anchor.x, b.anchor.y);
    if (!lot || lot->origin != b.anchor) lot = transit.underground_layer().get(b.anchor.x, b.anchor.y);
    if (!lot || lot->origin != b.anchor) broken_invariant("building without its transit lot");
    return lot;
}

} // namespace

void ControlState::process_one_abandon_at(TilePos anchor, Profiler& profiler) {
    auto it = buildings_.map().find(anchor);
    // Timers are keyed by anchor and may outlive their building. The building found must be
    // anchored exactly here, not merely cover the tile.
    if (it == buildings_.map().end() || it->second->anchor != anchor) return; // the building has gone
    const PlacedBldgRef b = it->second;
    ProfileScope scope(profiler, "process 1 abandon");
    // Returns when the abandonment was stopped, or was restarted later than this timer. For
    // example, a restart at tick 120 with abandon_time 30 gives 150, so a stale timer firing at
    // 130 leaves the building alone.
    if (!b->abandonment_start || *b->abandonment_start + b->proto->abandon_time > clock_.tick_count()) return;
    const auto demolish = [&] {
        ProfileScope s(profiler, "demolishing due to abandon fail");
        ++counters_.demolished_by_abandon;
        demolish_building_at(b, profiler);
    };
    // Failed influences or utilities demolish the building without trying its connections. Met
    // markets end the abandonment, and only otherwise is a restore attempted before demolition.
    if (!influences_met(*b) || !utilities_met_at(anchor)) return demolish();
    if (b->markets_met()) return stop_abandonment(*b);
    if (try_restoring_connections(*b, profiler)) return stop_abandonment(*b);
    demolish();
}

// Only abandoning buildings are looked at. A successful restore ends the abandonment only if
// influences and utilities hold too; otherwise the building keeps abandoning and its timer
// decides.
void ControlState::recheck_building_at(TilePos tile, Profiler& profiler) {
    auto it = buildings_.map().find(tile);
    if (it == buildings_.map().end() || !it->second->abandoning()) return;
    const PlacedBldgRef b = it->second;
    if (b->markets_met()) return; // its abandonment ends, if at all, when its timer falls due
    if (try_restoring_connections(*b, profiler) && influences_met(*b) && utilities_met_at(b->anchor))
        stop_abandonment(*b);
}

bool ControlState::try_restoring_connections(PlacedBldg& building, Profiler& profiler) {
    // A failed attempt that connected nothing leaves the building and the city as they were; the
    // survey and the connections depend on nothing but what connection_inputs_version_ counts, so
    // while it stands still, the same attempt fails again and changes nothing. In a city that does not
    // settle, the buildings that keep abandoning are reached by every burst of rechecks.
    if (failed_restores_version_ != connection_inputs_version_) {
        failed_restores_.clear();
        failed_restores_version_ = connection_inputs_version_;
    }
    if (failed_restores_.contains(building.anchor)) {
        ++counters_.restores_skipped;
        return false;
    }
    // A failed attempt that still connected something has moved the version through room_changed,
    // so it is not recorded as a repeatable failure.
    const std::uint64_t before = connection_inputs_version_;
    const FullSurveys surveys = profiler.scope("get survey for attempt to restore", [&] {
        return full_surveys_of(*lot_of(transit_, building), profiler);
    });
    const bool met = profiler.scope("try meeting all market reqs",
                                    [&] { return try_meeting_all_market_reqs(building, surveys); });
    if (!met && connection_inputs_version_ == before) failed_restores_.insert(building.anchor);
    return met;
}

// Markets are tried in index order, and the first one whose demand or supply side falls short
// returns false. Connections already made for earlier markets, or for the other side of the
// failing market, stay in place. Later markets are not tried.
bool ControlState::try_meeting_all_market_reqs(PlacedBldg& building, const FullSurveys& surveys) {
    const auto& reqs = building.econ_proto->by_market.by_market;
    const MarketNames& markets = protos_->market_names;
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        if (i >= building.market_states.size() || i >= markets.len())
            broken_invariant("market index out of range while connecting");
        const SurveyMarketType type = market_type(markets, i);
        const auto& of_type = surveys.of(type);
        if (i >= of_type.size()) broken_invariant("survey without the market being connected");
        const MarketSurvey& survey = of_type[i];
        const bool demand = connect_market_side(building, i, reqs[i], survey, type, surveys, true);
        const bool supply = connect_market_side(building, i, reqs[i], survey, type, surveys, false);
        if (!demand || !supply) return false;
    }
    return true;
}

// On the demand side the building takes from suppliers, and on the supply side it gives to
// demanders. Counterparts come from the survey's unmet set first, then its met set. The first
// entry visited is held to the building's cap and every later one to its minimum, so the walk
// stops once the minimum is reached.
bool ControlState::connect_market_side(PlacedBldg& building, std::size_t market, const OneMarketReqs& r,
                                       const MarketSurvey& survey, SurveyMarketType type,
                                       const FullSurveys& surveys, bool demand_side) {
    BldgMarketState& state = building.market_states[market];
    std::uint64_t& own = demand_side ? state.demand_met : state.supply_given;
    const std::uint64_t min = demand_side ? r.demanding_min : r.supplying_min;
    const std::uint64_t cap = demand_side ? r.demanding_cap : r.supplying_cap;
    const SurveySet& first_set = demand_side ? survey.supply_room_unmet : survey.demand_room_unmet;
    const SurveySet& second_set = demand_side ? survey.supply_room_met : survey.demand_room_met;

    std::vector<PlacedBldgRef> counterparts;
    bool first = true;
    bool stop = false;
    const auto visit = [&](const SurveyEntry& entry) {
        const std::uint64_t limit = first ? cap : min;
        first = false;
        if (own >= limit) {
            stop = true;
            return;
        }
        auto it = buildings_.map().find(entry.tile);
        // A missing building or the building itself is skipped without ending the walk.
        if (it == buildings_.map().end() || it->second.get() == &building) return;
        const PlacedBldgRef other = it->second;
        if (market >= other->market_states.size() || market >= other->econ_proto->by_market.by_market.size())
            broken_invariant("counterpart without the market being connected");
        BldgMarketState& os = other->market_states[market];
        const OneMarketReqs& oreqs = other->econ_proto->by_market.by_market[market];
        std::uint64_t& theirs = demand_side ? os.supply_given : os.demand_met;
        const std::uint64_t their_cap = demand_side ? oreqs.supplying_cap : oreqs.demanding_cap;
        const std::uint64_t their_min = demand_side ? oreqs.supplying_min : oreqs.demanding_min;
        // Counterparts already at their cap, or still under construction, are skipped.
        if (theirs >= their_cap || other->under_construction()) return;
        const std::uint64_t capacity = entry.capacity;
        // The amount is the least of the counterpart's room to its cap, the path's capacity and
        // this building's shortfall to its minimum. It is raised when the counterpart is below its
        // own minimum. For example, with own 2, min 5, cap 10, theirs 1, their cap 8, their min 6
        // and capacity 4: min(7, 4, 3) = 3, then max(3, min(8, 4, 5)) = 4.
        std::uint64_t amount = std::min({their_cap - theirs, capacity, min > own ? min - own : 0});
        if (theirs < their_min)
            amount = std::max(amount, std::min({cap - own, capacity, their_min - theirs}));
        // A connection's amount is stored as a signed 32-bit usage; an unlimited path cannot carry more.
        amount = std::min<std::uint64_t>(amount, std::numeric_limits<std::int32_t>::max());
        // The same PathId goes into both buildings' lists, which is how disconnect_path later
        // finds the connection at each end.
        const PathId id =
            transit_.store_path(surveys.path_of(type, entry), static_cast<std::int32_t>(amount));
        const EconConnection conn{id, static_cast<std::uint32_t>(amount)};
        (demand_side ? state.demand_connections : state.supply_connections).push_back(conn);
        (demand_side ? os.supply_connections : os.demand_connections).push_back(conn);
        own += amount;
        theirs += amount;
        // room_changed marks both rooms stale and bumps connection_inputs_version_, which is how
        // try_restoring_connections tells that an attempt changed something.
        room_changed(building.anchor);
        room_changed(other->anchor);
        counterparts.push_back(other);
    };
    for (const SurveySet* set : {&first_set, &second_set}) {
        for (const SurveyEntry& entry : *set) {
            visit(entry);
            if (stop) break;
        }
        if (stop) break;
    }
    // Counterparts that gained a connection may now meet all their requirements. Their
    // abandonments are ended after the walk, once the survey sets are no longer being read.
    for (const PlacedBldgRef& other : counterparts) {
        if (other->abandoning() && requirements_hold(*other)) stop_abandonment(*other);
    }
    // Success means the minimum was reached; the cap need not be.
    return own >= min;
}

// Both ends of the stored path must be buildings, and across all their markets and both sides each
// end must hold exactly one entry for this id. An end whose markets now fail starts abandoning
// unless it already is, so an existing timer is not restarted. The path is dropped only after both
// ends are updated.
void ControlState::disconnect_path(PathId id, std::unordered_set<TilePos>& abandoned) {
    const StoredPath& stored = transit_.paths_storage().get(id);
    if (stored.path.steps.empty()) broken_invariant("stored path without steps");
    const TilePos ends[2] = {{stored.path.steps.front().x, stored.path.steps.front().y},
                             {stored.path.steps.back().x, stored.path.steps.back().y}};
    for (const TilePos end : ends) {
        auto it = buildings_.map().find(end);
        if (it == buildings_.map().end()) broken_invariant("econ connection without a building at its end");
        PlacedBldg& b = *it->second;
        int taken = 0;
        for (BldgMarketState& s : b.market_states) {
            taken += take_connection(s.demand_connections, s.demand_met, id);
            taken += take_connection(s.supply_connections, s.supply_given, id);
        }
        if (taken > 1) broken_invariant("Removing econ connection more than once, wtf?");
        if (taken == 0) broken_invariant("Didn't remove econ connection at all, wtf?");
        room_changed(b.anchor);
        if (!b.abandoning() && !b.markets_met()) {
            start_abandonment(b);
            abandoned.insert(b.anchor);
        }
    }
    transit_.drop_path(id);
}

} // namespace quarvane::sim

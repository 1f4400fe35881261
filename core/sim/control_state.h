#pragma once

#include "core/base/channel.h"
#include "core/econ/room_index.h"
#include "core/econ/survey.h"
#include "core/protos/load_protos.h"
#include "core/sim/building_timers.h"
#include "core/sim/buildings_view.h"
#include "core/sim/burst_roots.h"
#include "core/sim/check_queue.h"
#include "core/sim/city_buildings.h"
#include "core/sim/growth_plan.h"
#include "core/sim/influence_change.h"
#include "core/sim/influences.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"
#include "core/sim/profiler.h"
#include "core/sim/sim_clock.h"
#include "core/sim/subscriptions.h"
#include "core/sim/zone_map.h"
#include "core/transit/explore.h"
#include "core/transit/transit_world.h"
#include "core/utilities/utilities_world.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <unordered_set>
#include <vector>

namespace quarvane::sim {

// What the loop did, for tests and benchmarks. Written by the simulation thread; readable from others.
struct LoopCounters {
    std::atomic<std::uint64_t> passes{0};
    std::atomic<std::uint64_t> messages{0};
    std::atomic<std::uint64_t> timing_updates{0};
    std::atomic<std::uint64_t> periodic_sends{0};
    std::atomic<std::uint64_t> constructions_due{0};
    // When the last construction fell due, as time since the clock's epoch; 0 before the first.
    std::atomic<std::int64_t> last_construction_due_ns{0};
    std::atomic<std::uint64_t> bursts{0};
    std::atomic<std::uint64_t> rechecks{0};
    std::atomic<std::uint64_t> summary_surveys{0};
    std::atomic<std::uint64_t> full_surveys{0};
    std::atomic<std::uint64_t> grown{0};
    std::atomic<std::uint64_t> demolished_by_abandon{0};
    // Growths left out after the full survey: the chosen building's connections could not have met its
    // minimums.
    std::atomic<std::uint64_t> growths_refused{0};
    // Attempts to restore an abandoning building's connections left out because the same attempt had
    // failed without changing anything, and nothing it reads has changed since.
    std::atomic<std::uint64_t> restores_skipped{0};
    std::atomic<std::uint64_t> peak_recheck_queue{0};
    // Waiting places of a save queued again by a load, each after summing the tax its rectangle would
    // displace.
    std::atomic<std::uint64_t> rechecks_restored{0};
};

// The buildings map as the recheck queue sees it: anchors and property taxes.
class BuildingsMapView final : public BuildingsView {
public:
    explicit BuildingsMapView(const BuildingsMap& map) : map_(map) {}
    std::optional<CoveringBuilding> building_at(TilePos tile) const override {
        auto it = map_.find(tile);
        if (it == map_.end()) return std::nullopt;
        return CoveringBuilding{it->second->anchor, it->second->econ_proto->property_tax};
    }

private:
    const BuildingsMap& map_;
};

// The whole simulated city and the loop that drives it. Owned by the simulation thread.
//
// The city is kept in parts, each the only writer of what it holds: the buildings (`CityBuildings`), the
// construction and abandonment timers (`BuildingTimers`) and the subscriptions with their answers
// (`Subscriptions`); the transit world, the utility networks, the zones, the influences and the recheck
// queue are parts of the layers below. The control state turns messages and the passing of time into
// edits of the parts, keeping them consistent with one another. Tests and benchmarks reach the parts and
// single steps through `ControlStateAccess` (control_state_access.h).
class ControlState {
public:
    ControlState(Receiver<SimControlMsg> control, Sender<SimOutputMsg> output, Sender<InfoUpdate> info,
                 std::shared_ptr<const AllProtos> protos, std::vector<std::uint8_t> world_seed,
                 Duration send_interval, TimeSource& time);

    ControlState(const ControlState&) = delete;
    ControlState& operator=(const ControlState&) = delete;

    // Runs until the control channel is closed and drained.
    void run(Profiler& profiler);

    // A message the loop woke for: the clock is brought up to now first, so that the message sees the
    // current tick however long the loop slept without a deadline. Paused time is credited at scale 0,
    // that is not at all.
    void take_message(SimControlMsg msg, Profiler& profiler);
    // The message alone, at the clock's last update.
    void handle_control_msg(SimControlMsg msg, Profiler& profiler);

    // One pass of the loop after a wait that no message ended: the timing update at `now`, the due
    // timers, the periodic answers once the send interval has passed, then one recheck or burst.
    // Returns whether a recheck or a burst was done.
    bool step(Instant now, Profiler& profiler);

    // The real-time deadline of the next wait of the loop, or none to wait for a message alone.
    std::optional<Instant> next_deadline(Instant now) const;
    // Scaled time until the earliest construction or abandonment timer falls due; Duration::max() when
    // there is none.
    Duration time_to_next_timer() const;

    // The random draw of zone growth; seeded from the operating system's entropy unless a test seeds it.
    void seed_growth_random(std::uint64_t seed) { growth_random_.seed(seed); }

    const LoopCounters& counters() const { return counters_; }
    const SimClock& clock() const { return clock_; }
    const std::vector<std::uint8_t>& world_seed() const { return world_seed_; }
    const CityBuildings& buildings() const { return buildings_; }
    const BuildingTimers& timers() const { return timers_; }
    const Subscriptions& subscriptions() const { return subscriptions_; }

private:
    friend struct ControlStateAccess;

    void send_output(SimOutputMsg msg);
    void send_info(InfoUpdate msg);

    // ---- Messages ---------------------------------------------------------------------------------

    // Whether a rectangle of w x h tiles at `anchor`, with everything an edit there reaches around it
    // (rechecks of the largest footprint, the neighbours of a burst, the utilities' reach), lies within
    // the 32-bit range. Every tile a message or a saved entry brings is tested before it is used.
    bool within_range(TilePos anchor, std::int32_t w, std::int32_t h) const;
    // False, with a line on standard error, when the message's rectangle is not within_range.
    bool accept_range(std::string_view msg_name, TilePos anchor, std::int32_t w = 1,
                      std::int32_t h = 1) const;
    void handle(SimControlMsg::Load& m, Profiler& profiler);
    void handle(SimControlMsg::PlaceBuilding& m, Profiler& profiler);
    void handle(SimControlMsg::DemolishBuilding& m, Profiler& profiler);
    void handle(SimControlMsg::ZoneChange& m, Profiler& profiler);
    void handle(SimControlMsg::PlaceConduit& m, Profiler& profiler);
    void handle(SimControlMsg::DemolishConduit& m, Profiler& profiler);
    void handle(SimControlMsg::PlaceSubway& m, Profiler& profiler);
    void handle(SimControlMsg::DemolishSubway& m, Profiler& profiler);
    void handle(SimControlMsg::SetTimeScale& m, Profiler& profiler);
    void handle(SimControlMsg::Subscribe& m, Profiler& profiler);
    void handle(SimControlMsg::Unsubscribe& m, Profiler& profiler);
    void handle(SimControlMsg::DeductCash& m, Profiler& profiler);
    void handle(SimControlMsg::Snapshot& m, Profiler& profiler);

    // Looks up a prototype the simulation needs by name; its absence is a broken invariant.
    std::shared_ptr<const BldgProto> required_proto(const char* name) const;

    // ---- The loop's steps -------------------------------------------------------------------------

    // The loop's "timing update": turns the real time since the last one into ticks.
    void timing_update() { clock_.update(time_.now()); }
    void process_construction(Profiler& profiler);
    void process_abandons(Profiler& profiler);
    // All seven kinds of answer, each in its tag, then the last send is now.
    void send_periodic_answers(Profiler& profiler);
    // What the subscription answers read.
    AnswerSources answer_sources();
    // One recheck, or one burst, or nothing; nothing at all while paused. Returns whether it did one.
    bool recheck_or_burst(Profiler& profiler);
    std::unordered_set<TilePos> explore_from_burst_roots(Profiler& profiler);
    void queue_rechecks_at(TilePos tile);
    // Keeps the peak length of the recheck queue for the benchmarks.
    void note_recheck_queue_length();

    // ---- Buildings: placement, demolition, construction, abandonment, market connections ----------

    // Places a building for a player's edit (PlaceBuilding, DemolishBuilding).
    void place_building(TilePos anchor, std::uint8_t rotation, std::shared_ptr<const BldgProto> proto,
                        bool with_construction, Profiler& profiler);
    // Enters a new building with its lot, utilities and influences, after demolishing whatever stands
    // on its rectangle; reports it and starts its construction timer.
    void insert_building(const PlacedBldgRef& building, bool grown, Profiler& profiler);
    void demolish_building_at(PlacedBldgRef building, Profiler& profiler);
    void demolish_zoned_building_at(TilePos tile, std::optional<ZoneType> new_zone, Profiler& profiler);
    void complete_construction_at(TilePos anchor);
    void insert_loaded_building(const SaveBuildingEntry& entry, std::shared_ptr<const BldgProto> proto,
                                std::optional<std::uint64_t> construction_start, Profiler& profiler);
    // A save without the simulation's state: every loaded building is connected afresh, in list order,
    // and starts abandoning when that fails.
    void reconnect_loaded_buildings(const std::vector<SaveBuildingEntry>& entries, Profiler& profiler);

    // ---- Saves: the simulation's own part (saved_state.cpp) ---------------------------------------

public:
    // The simulation as a save keeps it.
    SimSnapshot snapshot() const;

private:
    // The saved clock and how far this one is ahead of it.
    struct LoadTicks {
        std::uint64_t saved = 0;
        std::uint64_t shift = 0;
    };
    // Brings the clock up to the saved one; none for a saved clock no city reaches.
    std::optional<LoadTicks> take_saved_clock(const SimSavedState& saved);
    // A saved start on this clock.
    static std::optional<std::uint64_t> loaded_start(std::optional<std::uint64_t> saved_start,
                                                     const LoadTicks& ticks);
    // After the loaded buildings are entered: their connections, abandonments and the waiting growth
    // work become those of the save.
    void restore_saved_state(const std::vector<SaveBuildingEntry>& entries, const SimSavedState& saved,
                             const LoadTicks& ticks, Profiler& profiler);
    // Takes every connection of the building out of both ends' lists and drops its path; nothing starts
    // abandoning over it.
    void drop_connections_of(PlacedBldg& building);
    // Enters one saved connection; false when it does not fit the buildings standing now, or its path
    // is not one a survey could have found.
    bool restore_connection(const SavedConnection& saved);
    // The most steps a path found by a survey can have in the city as it stands.
    std::uint64_t most_path_steps() const;

    void start_abandonment(PlacedBldg& building);
    void stop_abandonment(PlacedBldg& building);
    void start_abandonment_of_building_at(TilePos tile);
    void process_one_abandon_at(TilePos anchor, Profiler& profiler);
    void recheck_building_at(TilePos tile, Profiler& profiler);
    // Surveys from the abandoning building and connects what it finds; returns whether its markets are
    // met afterwards. An attempt that would repeat one that failed and changed nothing, on a city whose
    // connection inputs have not changed since, is not made: it would fail alike.
    bool try_restoring_connections(PlacedBldg& building, Profiler& profiler);
    bool try_meeting_all_market_reqs(PlacedBldg& building, const FullSurveys& surveys);
    // Breaks one connection; the anchors of buildings that start abandoning over it join `abandoned`.
    void disconnect_path(PathId id, std::unordered_set<TilePos>& abandoned);
    FullSurveys full_surveys_of(const PlacedLot& lot, Profiler& profiler);
    bool connect_market_side(PlacedBldg& building, std::size_t market, const OneMarketReqs& reqs,
                             const MarketSurvey& survey, SurveyMarketType type, const FullSurveys& surveys,
                             bool demand_side);
    SurveyWorld survey_world() const {
        return SurveyWorld{transit_, buildings_.map(), buildings_.tiles(), protos_->market_names};
    }

    // Influence and utility tests of a standing building.
    bool influences_met(const PlacedBldg& building) const;
    bool requirements_hold(const PlacedBldg& building) const {
        return building.markets_met() && influences_met(building) && utilities_met_at(building.anchor);
    }
    // Whether every utility need of the building covering `tile` (or of the tile itself, where none
    // stands) is supplied at its utility tile.
    bool utilities_met_at(TilePos tile) const;
    // The utility tile of the building covering `tile`, or none where no building stands.
    std::optional<TilePos> building_utility_tile_at(TilePos tile) const;
    // What follows an influence stamp: retrying growth around the changed tiles, or starting the
    // abandonment of the buildings there whose influence limits now fail.
    void apply_influence_change(const std::vector<TilePos>& tiles, bool retry_growth);
    void stamp_influences(const PlacedBldg& building, bool removing);
    // The building covering `tile` as an influence change sees it.
    std::optional<InfluencedBuilding> influenced_building_at(TilePos tile) const;
    // The utility check after a change of the networks: a building whose needs are no longer all
    // supplied at its utility tile starts (or restarts) its abandonment.
    void check_utils_affected(const std::vector<TilePos>& tiles);

    // Transit lot replacement.
    std::unordered_set<TilePos> place_transit_lot(const PlacedLotHandle& lot, Profiler& profiler);
    std::unordered_set<TilePos> remove_transit_lot(const PlacedLot& lot,
                                                   const TransitLotProtoRef& replacement, Profiler& profiler);
    std::unordered_set<TilePos> clear_paths_from_lot(const PlacedLot& lot, Profiler& profiler);
    std::vector<TilePos> place_subway_lot(const BldgProto& subway, TilePos tile, Profiler& profiler);
    std::vector<TilePos> remove_subway_lot(const BldgProto& subway, const BldgProto& nothing, TilePos tile,
                                           Profiler& profiler);

    // ---- Zone growth ------------------------------------------------------------------------------

    // One recheck: plan_growth, then apply_growth of the plan, or an attempt to restore the building
    // at the key's anchor when nothing can grow there.
    void do_recheck(const RecheckKey& key, Profiler& profiler);
    // Reads the city (its caches and the surveys' scratch aside) and changes nothing in it.
    GrowthPlan plan_growth(const RecheckKey& key, Profiler& profiler);
    // Draws one candidate, demolishes what is in its way, enters it and connects its markets. Returns
    // false, having changed nothing, when the candidate's connections could not meet its minimums.
    bool apply_growth(const RecheckKey& key, const GrowthPlan& plan, Profiler& profiler);
    std::array<ZoneDest, 2> zone_dests(const RecheckKey& key) const;
    std::vector<GrowthCandidate> growth_candidates(const RecheckKey& key,
                                                   const std::array<ZoneDest, 2>& dests, Profiler& profiler);
    // The farthest a survey from a hypothetical lot of this prototype can get: no tile of the world
    // (every lot ever placed, the free tile, the lot itself) is cheaper to cross than it assumes.
    std::uint64_t survey_reach_of(const TransitLotProto& lot) const;
    // The building anchored at `anchor` was placed, demolished, finished or connected: its roomless
    // mark in the dense index is set afresh, and its room in the kept city room is stale until the
    // next use.
    void room_changed(TilePos anchor) {
        buildings_.room_changed(anchor);
        connection_inputs_changed();
    }
    // Something a building's market connections are made from changed: the buildings, their room and
    // connections, or the transit lots.
    void connection_inputs_changed() { ++connection_inputs_version_; }

    const BuildingsView& buildings_view() const { return buildings_view_; }
    ZoneRecheckContext rechecks() { return ZoneRecheckContext(zone_map_, recheck_queue_, buildings_view_); }

    Receiver<SimControlMsg> control_;
    Sender<SimOutputMsg> output_;
    Sender<InfoUpdate> info_;
    CheckQueue recheck_queue_;
    TransitWorld transit_;
    UtilitiesWorld utilities_;
    BuildingTimers timers_;
    std::vector<std::uint8_t> world_seed_;
    BudgetOnlyScratch exploration_scratch_;
    FullExploreScratch full_exploration_scratch_;
    TimeSource& time_;
    SimClock clock_;
    Subscriptions subscriptions_;
    std::shared_ptr<const AllProtos> protos_;
    BurstRoots burst_roots_;
    CityBuildings buildings_;
    BuildingsMapView buildings_view_{buildings_.map()};
    ZoneMap zone_map_;
    AoeUniverse influences_;
    LoopCounters counters_;
    std::mt19937_64 growth_random_;
    // The cheapest tile crossing of any lot placed so far, the free tile included; never raised again,
    // so that the survey reach it gives is never too short.
    std::uint16_t cheapest_crossing_ = cheapest_time_cost(TransitLotProto::empty());
    // How far around an edited rectangle the edit reaches; set from the prototypes' footprints.
    std::int32_t edit_reach_ = 1;
    // Counts every change of what a survey and the connections made from it read (buildings, their room
    // and connections, the transit lots, and any control message); see try_restoring_connections.
    std::uint64_t connection_inputs_version_ = 0;
    // The anchors of abandoning buildings whose last attempt to restore their connections failed and
    // changed nothing, all at connection_inputs_version_ == failed_restores_version_.
    std::unordered_set<TilePos> failed_restores_;
    std::uint64_t failed_restores_version_ = 0;
    // The profiler of the running loop, for the steps reached through the transit world's searches.
    Profiler* profiler_ = nullptr;
};

// "TilePos { x: 3, y: -4 }", the form the console lines use.
std::string tile_debug(TilePos tile);

} // namespace quarvane::sim

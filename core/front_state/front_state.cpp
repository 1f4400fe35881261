/*
 * Keeps the front state's picture of the city in step with the simulation. drain_sim_messages
 * pulls every pending overlay update and simulation output and applies each to the tables under
 * city_ and the per-utility arrays. It forwards query answers as FrontEvents, then advances the
 * clock and runs the budget when its period has passed. Tables that change get a fresh number from
 * new_table_version on each real change. Messages to the simulation go out through send_sim, and
 * events go out through send_event, which callers reach only when events_ is set. The budget waits
 * for the simulation's LoadDone, which sets loaded_.
 */
#include "core/front_state/front_state.h"

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/front_state/money.h"
#include "core/protos/conduit_proto.h"
#include "core/sim/coordinate_range.h"

#include <fmt/format.h>

#include <random>
#include <type_traits>

namespace quarvane::front_state {

namespace {

// The message of a send whose receiver is gone: the program's convention for a closed internal channel.
constexpr const char* kClosedChannel = "called `Result::unwrap()` on an `Err` value";

} // namespace

// The enum value indexes each per-utility array; a value at or past kUtilCount stops the program
// instead of reading past the end.
std::size_t util_index(UtilId util) {
    const auto i = static_cast<std::size_t>(util);
    if (i >= kUtilCount) {
        broken_invariant(
            fmt::format("index out of bounds: the len is {} but the index is {}", kUtilCount, i));
    }
    return i;
}

TimeSource& steady_time_source() {
    // There is one source for the whole program, built on the first call; the language makes that
    // construction happen once even across threads.
    static sim::SteadyTimeSource source;
    return source;
}

std::vector<std::uint8_t> new_world_seed() {
    // Each thread seeds its own generator once from random_device. A seed is six bytes, each drawn
    // uniformly from 0 to 255.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> seed(6);
    for (auto& b : seed)
        b = static_cast<std::uint8_t>(byte(rng));
    return seed;
}

// The clock starts at the time source's current time, the seed is fresh for each state, and both
// building sets start with the placeholder prototype.
FrontState::FrontState(Sender<SimControlMsg> control, SimFeed<SimOutputMsg> sim_outputs,
                       SimFeed<InfoUpdate> info_updates, AllProtosRef protos, BldgProtoRef placeholder,
                       std::optional<Sender<FrontEvent>> events, bool budget_enabled, TimeSource& time)
    : control_(std::move(control)), sim_outputs_(std::move(sim_outputs)),
      info_updates_(std::move(info_updates)), events_(std::move(events)), time_(&time),
      seed_(new_world_seed()), clock_(time.now()), protos_(std::move(protos)),
      city_{BuildingSet(placeholder), BuildingSet(placeholder), {}, {}, {}, {}, {}, {}},
      budget_enabled_(budget_enabled) {
    // This check comes before edit_reach_ and every later lookup, which read *protos_.
    if (!protos_) broken_invariant("front state without a prototype set");
    // Each utility's network table starts with its own version from new_table_version.
    for (std::uint64_t& version : util_networks_versions_)
        version = new_table_version();
    edit_reach_ = sim::edit_reach(*protos_);
    // The first budget falls due one full period after construction.
    next_budget_tick_ = clock_.tick_count() + kBudgetPeriodTicks;
}

// ---- Drain ------------------------------------------------------------------------------------------

namespace {

// An answer to a tile query, which the picture only passes on.
bool answers_a_query(const SimOutputMsg& msg) {
    // The six query answers are only passed on as events, so drain_sim_messages leaves them out of
    // its count of changes.
    return std::visit(
        []<class M>(const M&) {
            using O = SimOutputMsg;
            return std::is_same_v<M, O::QueriedUtilInfo> || std::is_same_v<M, O::QueriedTrafficInfo> ||
                   std::is_same_v<M, O::QueriedEconInfo> || std::is_same_v<M, O::QueriedReachable> ||
                   std::is_same_v<M, O::QueriedPathsThru> || std::is_same_v<M, O::QueriedPathsEnd>;
        },
        msg.value);
}

} // namespace

std::size_t FrontState::drain_sim_messages() {
    // Counts every overlay update and every simulation output except query answers. For example,
    // three updates plus a PlaceBuilding and a QueriedEconInfo return 4.
    std::size_t changes = 0;
    // A closed channel counts as an empty one: the picture stays as it was last reported.
    for (; auto update = info_updates_.try_recv(); ++changes)
        apply_info_update(std::move(*update));
    while (auto msg = sim_outputs_.try_recv()) {
        changes += answers_a_query(*msg) ? 0 : 1;
        apply_sim_output(std::move(*msg));
    }
    // The clock advances only after all messages are applied, and the budget check reads the
    // advanced tick count.
    clock_.update(time_->now());
    run_budget_if_due();
    return changes;
}

namespace {

// Whether the table changed.
bool set_influence(TileMap<std::int32_t>& map, TilePos tile, std::int32_t value) {
    // A zero value is stored as absence, matching the snapshot's rule that only nonzero tiles are
    // listed. False means the tile already held this value or was already absent.
    if (value == 0) return map.erase(tile) != 0;
    const auto [it, inserted] = map.try_emplace(tile, value);
    if (inserted) return true;
    if (it->second == value) return false;
    it.value() = value;
    return true;
}

} // namespace

void FrontState::apply_info_update(InfoUpdate update) {
    std::visit(
        [&]<class U>(U& u) {
            if constexpr (std::is_same_v<U, InfoUpdate::Traffic>) {
                // A tile keeps a traffic entry only while a road volume is reported, and the bus
                // and truck levels are stored only alongside it. Subway usage is a separate set
                // with the same rule.
                if (u.total_road_volume) {
                    traffic_.insert_or_assign(
                        u.tile, VisualTraffic{*u.total_road_volume, u.bus_only_volume, u.truck_only_volume});
                } else {
                    traffic_.erase(u.tile);
                }
                if (u.subway_has_any_usage) {
                    subway_usage_.insert(u.tile);
                } else {
                    subway_usage_.erase(u.tile);
                }
            } else if constexpr (std::is_same_v<U, InfoUpdate::AnyCarPresence>) {
                if (u.present) {
                    any_car_presence_.insert(u.tile);
                } else {
                    any_car_presence_.erase(u.tile);
                }
            } else if constexpr (std::is_same_v<U, InfoUpdate::RecheckQueue>) {
                // operator[] creates an empty set the first time a footprint appears, and an
                // emptied set stays in the map.
                TileSet& set = recheck_queue_[u.footprint];
                if (u.queued) {
                    set.insert(u.tile);
                } else {
                    set.erase(u.tile);
                }
            } else if constexpr (std::is_same_v<U, InfoUpdate::RecheckFromQueue>) {
                // Rechecked tiles accumulate until a flush message clears them all.
                rechecked_from_queue_.insert(u.tile);
            } else if constexpr (std::is_same_v<U, InfoUpdate::RecheckFromsFlush>) {
                rechecked_from_queue_.clear();
            } else if constexpr (std::is_same_v<U, InfoUpdate::Pollution>) {
                // Only the pollution table gets a new version on change; the other four influence
                // tables are updated without one.
                if (set_influence(city_.pollution, u.tile, u.value)) pollution_version_ = new_table_version();
            } else if constexpr (std::is_same_v<U, InfoUpdate::FireSafety>) {
                set_influence(city_.fire_safety, u.tile, u.value);
            } else if constexpr (std::is_same_v<U, InfoUpdate::Healthcare>) {
                set_influence(city_.healthcare, u.tile, u.value);
            } else if constexpr (std::is_same_v<U, InfoUpdate::CrimeSafety>) {
                set_influence(city_.crime_safety, u.tile, u.value);
            } else if constexpr (std::is_same_v<U, InfoUpdate::Education>) {
                set_influence(city_.education, u.tile, u.value);
            } else if constexpr (std::is_same_v<U, InfoUpdate::UtilNetworkAt>) {
                auto& by_tile = util_networks_[util_index(u.util)].by_tile;
                ReachBlocks& blocks = util_reach_blocks_[util_index(u.util)];
                bool changed = true;
                // A new tile is added to the reach blocks and a removed one is taken out. A tile
                // moving between networks keeps its block entry and only bumps the version. A
                // repeat of the same id, or a removal of an absent tile, changes nothing.
                if (u.network_id) {
                    const auto [it, inserted] = by_tile.try_emplace(u.tile, *u.network_id);
                    if (inserted) {
                        blocks.add(u.tile);
                    } else if (it->second == *u.network_id) {
                        changed = false;
                    } else {
                        it.value() = *u.network_id;
                    }
                } else if (by_tile.erase(u.tile) != 0) {
                    blocks.remove(u.tile);
                } else {
                    changed = false;
                }
                if (changed) util_networks_versions_[util_index(u.util)] = new_table_version();
            } else if constexpr (std::is_same_v<U, InfoUpdate::UtilNetworkUpdate>) {
                auto& networks = util_networks_[util_index(u.util)].networks;
                // kMaxNetworkId bounds the resize below, so a large id cannot grow the vector
                // without limit; such a report is dropped with a log line.
                if (u.network_id >= kMaxNetworkId) {
                    print_out("(Front State) Dropping the report of utility network {}: ids stop below {}.",
                              u.network_id, kMaxNetworkId);
                    return;
                }
                const auto id = static_cast<std::size_t>(u.network_id);
                // Totals first known are a change even when they are zero: the network's tiles now
                // count as within reach of a network.
                const bool known = id < networks.size();
                // Growing to id + 1 fills the gap with {0, 0}. With three known networks and id 5,
                // ids 3 and 4 read as zero until they are reported.
                if (!known) networks.resize(id + 1);
                const VisualUtilNetwork totals{u.capacity, u.usage};
                if (!known || networks[id] != totals) {
                    networks[id] = totals;
                    util_networks_versions_[util_index(u.util)] = new_table_version();
                }
            } else {
                static_assert(std::is_same_v<U, void>, "every overlay update is handled");
            }
        },
        update.value);
}

void FrontState::apply_sim_output(SimOutputMsg msg) {
    std::visit(
        [&]<class M>(M& m) {
            if constexpr (std::is_same_v<M, SimOutputMsg::PlaceBuilding>) {
                // The stored prototype is this state's own entry at the message's id, not the
                // message's pointer. A null prototype or an id past the set stops the program.
                if (!m.proto) broken_invariant("placed building without a prototype");
                if (m.proto->id >= protos_->protos.size()) {
                    broken_invariant(fmt::format("index out of bounds: the len is {} but the index is {}",
                                                 protos_->protos.size(), m.proto->id));
                }
                const BldgProtoRef& own = protos_->protos[static_cast<std::size_t>(m.proto->id)];
                city_.sim_placed.place_new(own, m.anchor, m.rotation, m.under_construction,
                                           clock_.tick_count());
            } else if constexpr (std::is_same_v<M, SimOutputMsg::AbandonState>) {
                // While abandons are frozen, changes wait in abandon_buffer_ in arrival order.
                // ThawAbandons replays them in that order, so the last report for a building wins.
                if (abandon_frozen_) {
                    abandon_buffer_.emplace_back(m.anchor, m.abandoning);
                } else {
                    city_.sim_placed.set_abandoned(m.anchor, m.abandoning);
                }
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedUtilInfo>) {
                // Query answers are dropped when there is no event channel, since send_event needs
                // one.
                if (events_) send_event(FrontEvent::QueriedUtilInfo{m.tile, std::move(m.info)});
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedTrafficInfo>) {
                if (events_) send_event(FrontEvent::QueriedTrafficInfo{m.tile, std::move(m.info)});
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedEconInfo>) {
                if (events_) send_event(FrontEvent::QueriedEconInfo{m.tile, std::move(m.info)});
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedReachable>) {
                if (!events_) return;
                // A freight survey gets its own event; every other market goes to the passenger
                // event.
                if (m.market == SurveyMarketType::Freight) {
                    send_event(FrontEvent::QueriedFreightReachable{m.tile, std::move(m.tiles)});
                } else {
                    send_event(FrontEvent::QueriedPassengerReachable{m.tile, std::move(m.tiles)});
                }
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedPathsThru>) {
                if (events_) send_event(FrontEvent::QueriedPathsThru{m.tile, std::move(m.paths)});
            } else if constexpr (std::is_same_v<M, SimOutputMsg::QueriedPathsEnd>) {
                if (events_) send_event(FrontEvent::QueriedPathsEnd{m.tile, std::move(m.paths)});
            } else if constexpr (std::is_same_v<M, SimOutputMsg::FreezeAbandons>) {
                abandon_frozen_ = true;
            } else if constexpr (std::is_same_v<M, SimOutputMsg::ThawAbandons>) {
                abandon_frozen_ = false;
                for (const auto& [origin, abandoned] : abandon_buffer_) {
                    city_.sim_placed.set_abandoned(origin, abandoned);
                }
                abandon_buffer_.clear();
            } else if constexpr (std::is_same_v<M, SimOutputMsg::LoadDone>) {
                // Setting loaded_ lets run_budget_if_due charge and credit the treasury from now
                // on.
                loaded_ = true;
                if (events_) send_event(FrontEvent::LoadDone{});
            } else {
                static_assert(std::is_same_v<M, void>, "every simulation output is handled");
            }
        },
        msg.value);
}

void FrontState::run_budget_if_due() {
    // Comparing the difference as signed keeps the test right if the tick counter wraps. For
    // example, a count of 1005 against a due tick of 1000 gives 5, and the budget runs.
    if (static_cast<std::int64_t>(clock_.tick_count() - next_budget_tick_) < 0) return;
    // Missed periods are not made up: the schedule restarts from now.
    next_budget_tick_ = clock_.tick_count() + kBudgetPeriodTicks;
    // The schedule moves on even when the budget is off or the load has not finished, so that
    // period is skipped and never charged later.
    if (!budget_enabled_ || !loaded_) return;
    const BuildingSet& s = city_.sim_placed;
    // For example, tax 500, abandoned tax 40, building upkeep 200, conduits 30 and subway 10 give
    // costs of 280 and move a balance of 1000 to 1220.
    std::int64_t costs = wrapping_add(s.abandoned_tax_total(), s.upkeep_total());
    costs = wrapping_add(costs, conduit_upkeep_);
    costs = wrapping_add(costs, subway_upkeep_);
    treasury_balance_ = wrapping_sub(wrapping_add(treasury_balance_, s.tax_total()), costs);
    if (events_) {
        send_event(FrontEvent::Replication{FrontReplication::TreasuryBalanceUpdate{treasury_balance_}});
    }
}

// ---- Sends and figures ------------------------------------------------------------------------------

void FrontState::send_sim(SimControlMsg msg) const {
    // The name is taken before the move, for the log line if the send fails.
    const std::string_view name = msg.name();
    if (control_.send(std::move(msg))) return;
    // A joined game's connection may end before the game notices: the edit has nowhere to go.
    if (joined_game_) {
        print_err("Dropping {} edit: the connection to the game server has ended", name);
        return;
    }
    // Outside a joined game, a closed control channel stops the program.
    broken_invariant(kClosedChannel);
}

void FrontState::send_event(FrontEvent event) const {
    // events_ is dereferenced without a check, so callers test it first; a closed channel stops
    // the program.
    if (!events_->send(std::move(event))) broken_invariant(kClosedChannel);
}

void FrontState::send_control(SimControlMsg msg) {
    send_sim(std::move(msg));
}

std::int64_t FrontState::expenses() const {
    // These are the same costs the budget charges, apart from abandoned tax, which revenues() nets
    // out instead.
    return wrapping_add(wrapping_add(city_.sim_placed.upkeep_total(), conduit_upkeep_), subway_upkeep_);
}

std::int64_t FrontState::revenues() const {
    // Tax net of abandoned tax. Apart from wrapping, revenues() minus expenses() equals one budget
    // period's change in the balance.
    return wrapping_sub(city_.sim_placed.tax_total(), city_.sim_placed.abandoned_tax_total());
}

const VisualUtilNetworks& FrontState::util_networks(UtilId util) const {
    // The per-utility accessors share the bounds check in util_index.
    return util_networks_[util_index(util)];
}

std::uint64_t FrontState::util_networks_version(UtilId util) const {
    return util_networks_versions_[util_index(util)];
}

const ReachBlocks& FrontState::util_reach_blocks(UtilId util) const {
    return util_reach_blocks_[util_index(util)];
}

const TileSet& FrontState::conduits(UtilId util) const {
    return conduits_[util_index(util)];
}

const BldgProto& FrontState::required_proto(BldgProtoRef& cache, const char* name) {
    // The first call looks the name up and caches the result in the caller's slot. Later calls
    // reuse it, and a missing prototype stops the program.
    if (!cache) {
        cache = protos_->find(name);
        if (!cache) broken_invariant(fmt::format("the prototype \"{}\" is missing", name));
    }
    return *cache;
}

std::uint64_t FrontState::conduit_expense(UtilId util) {
    BldgProtoRef& cache = conduit_protos_[util_index(util)];
    // Each utility's conduit prototype is looked up once through conduit_proto and kept in
    // conduit_protos_.
    if (!cache) cache = conduit_proto(util, *protos_);
    return cache->monthly_expense;
}

std::uint64_t FrontState::subway_expense() {
    // The subway rail prototype is found by this name once and then read from subway_proto_.
    return required_proto(subway_proto_, "subway/subway-rail.x.bldg.json").monthly_expense;
}

void FrontState::set_clock_scale(std::uint8_t scale) {
    // The event carries no scale, so it goes out only after the clock holds the new one.
    clock_.set_time_scale(scale);
    if (events_) send_event(FrontEvent::TimeScaleChanged{});
}

} // namespace quarvane::front_state

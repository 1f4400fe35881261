/*
 * Drives the simulation thread. The constructor routes each part's updates to the info channel,
 * and run alternates between waiting for a control message and the next deadline. Messages are
 * range-checked and dispatched to one handle overload each, with connection_inputs_changed called
 * before and after. A step that no message interrupted brings the clock up to now, services the
 * construction and abandonment timers, sends the periodic answers when they are due, and then does
 * one recheck or one burst. Rechecks always go before bursts, and nothing is rechecked while the
 * time scale is 0.
 */
#include "core/sim/control_state.h"
#include "core/base/tile_rect.h"

#include "core/base/broken_invariant.h"
#include "core/base/json/debug.h"
#include "core/base/log_line.h"
#include "core/sim/coordinate_range.h"
#include "core/sim/required_protos.h"
#include "core/utilities/reach.h"

#include <fmt/format.h>

#include <limits>
#include <random>

namespace quarvane::sim {

namespace {

// now + d, or none when the sum does not fit (no deadline).
std::optional<Instant> add_or_none(Instant base, Duration d) {
    // Duration::max() stands for "no timer", and a sum that overflows 64 bits also gives none. The
    // loop then waits for a message alone instead of getting a deadline that wrapped into the
    // past.
    const auto base_ns = std::chrono::duration_cast<Duration>(base.time_since_epoch()).count();
    std::int64_t sum = 0;
    if (d == Duration::max() || __builtin_add_overflow(base_ns, d.count(), &sum)) return std::nullopt;
    return Instant(std::chrono::duration_cast<Instant::duration>(Duration(sum)));
}

const MarketNames& market_names_of(const AllProtos* protos) {
    // This runs in the member initializers, where buildings_ would otherwise read market names
    // through a null pointer. protos_ is declared before buildings_, so it is already set when
    // this is called.
    if (protos == nullptr) broken_invariant("control state built without prototypes");
    return protos->market_names;
}

// (zone, footprint) for every footprint and zone in which some zoned prototype exists, footprints in
// ascending order.
std::vector<std::pair<ZoneType, Footprint>> growable_zone_footprints(const AllProtos* protos) {
    if (protos == nullptr) broken_invariant("control state built without prototypes");
    std::vector<std::pair<ZoneType, Footprint>> out;
    // Each footprint's tables are indexed by the zone's numeric value. Residential, commercial and
    // industrial pairs are emitted in that order within a footprint, and only for non-empty
    // tables.
    for (const auto& [footprint, tables] : protos->index.by_footprint()) {
        for (ZoneType zone : {ZoneType::Residential, ZoneType::Commercial, ZoneType::Industrial}) {
            if (!tables[static_cast<std::size_t>(zone)].empty()) out.emplace_back(zone, footprint);
        }
    }
    return out;
}

// Overlay updates are forwarded as they come: each alternative is also an InfoUpdate alternative.
template <class... Ts>
InfoUpdate to_info(const std::variant<Ts...>& u) {
    // Compiles only while every alternative of the variant converts to an InfoUpdate.
    return std::visit([](const auto& v) { return InfoUpdate(v); }, u);
}

std::uint64_t entropy_seed() {
    std::random_device device;
    // std::random_device yields an unsigned int, so the first draw is shifted into the high half
    // and XORed with a second one. Tests replace the seed with seed_growth_random.
    return (std::uint64_t{device()} << 32) ^ device();
}

} // namespace

std::string tile_debug(TilePos tile) {
    return fmt::format("{:?}", tile);
}

// Members are initialized in the header's declaration order, not the order of this list. info_
// comes before the callbacks that call send_info, and protos_ comes before buildings_, zone_map_
// and edit_reach_, which all read it. The clock starts at the current time.
ControlState::ControlState(Receiver<SimControlMsg> control, Sender<SimOutputMsg> output,
                           Sender<InfoUpdate> info, std::shared_ptr<const AllProtos> protos,
                           std::vector<std::uint8_t> world_seed, Duration send_interval, TimeSource& time)
    : control_(std::move(control)), output_(std::move(output)), info_(std::move(info)),
      recheck_queue_([this](const sim::RecheckQueue& r) { send_info(r); }),
      transit_([this](const TransitInfoUpdate& u) { send_info(to_info(u)); }),
      utilities_([this](const UtilUpdate& u) { send_info(to_info(u)); }), world_seed_(std::move(world_seed)),
      time_(time), clock_(time.now()),
      subscriptions_([this](SimOutputMsg m) { send_output(std::move(m)); }, send_interval, time),
      protos_(std::move(protos)),
      burst_roots_([this](const std::variant<sim::RecheckFromQueue, sim::RecheckFromsFlush>& r) {
          send_info(to_info(r));
      }),
      buildings_(market_names_of(protos_.get())), zone_map_(growable_zone_footprints(protos_.get())),
      influences_([this](const InfluenceUpdate& u) { send_info(to_info(u)); }),
      growth_random_(entropy_seed()), edit_reach_(edit_reach(*protos_)) {}

bool ControlState::within_range(TilePos anchor, std::int32_t w, std::int32_t h) const {
    return within_coordinate_range(anchor, w, h, edit_reach_);
}

bool ControlState::accept_range(std::string_view msg_name, TilePos anchor, std::int32_t w,
                                std::int32_t h) const {
    // Rectangles are w by h tiles, and single-tile messages take the default 1 by 1.
    if (within_range(anchor, w, h)) return true;
    // The message may come from a peer: refuse it rather than compute past the ends of the range.
    print_err("(Sim Engine) Refusing {} at {}: beyond the coordinate range", msg_name, tile_debug(anchor));
    return false;
}

void ControlState::send_output(SimOutputMsg msg) {
    // A receiver that has gone away ends the simulation rather than letting outputs vanish unseen.
    if (!output_.send(std::move(msg))) broken_invariant("simulation output channel closed by its receiver");
}

void ControlState::send_info(InfoUpdate msg) {
    if (!info_.send(std::move(msg))) broken_invariant("simulation info channel closed by its receiver");
}

std::shared_ptr<const BldgProto> ControlState::required_proto(const char* name) const {
    auto proto = protos_->find(name);
    // The name is reported in the broken-invariant message.
    if (!proto) broken_invariant(fmt::format("prototype '{}' missing from the prototype set", name));
    return proto;
}

Duration ControlState::time_to_next_timer() const {
    return timers_.time_to_next(clock_);
}

std::optional<Instant> ControlState::next_deadline(Instant now) const {
    // Scale 0 means paused. Ready rechecks or bursts are not counted as work while paused.
    const std::uint8_t scale = clock_.time_scale();
    // Work that is ready now. Only keys that are really waiting count: stale heap entries of the recheck
    // queue would otherwise keep the loop spinning without ever finding a key.
    if (scale != 0 && (!recheck_queue_.empty() || !burst_roots_.empty())) return now;
    const Duration scaled = time_to_next_timer();
    if (scaled == Duration::max()) return std::nullopt;
    if (scale == 0) return add_or_none(now, scaled); // nothing can fall due; wake to send the answers
    // The clock's state is as of its last update, so the wait runs from there, in real time.
    return add_or_none(clock_.last_update(), scaled_to_real(scaled, scale));
}

// With no deadline the receive blocks. If it returns nothing, `received` keeps its preset Closed
// error and the loop ends. A timeout leads to a step, while a message is handled and the loop
// waits again without stepping.
void ControlState::run(Profiler& profiler) {
    profiler_ = &profiler;
    for (;;) {
        ++counters_.passes;
        profiler.begin("idle");
        const std::optional<Instant> deadline = next_deadline(time_.now());
        std::expected<SimControlMsg, RecvTimeoutError> received = std::unexpected(RecvTimeoutError::Closed);
        if (deadline) {
            received = control_.recv_until(*deadline);
        } else if (auto msg = control_.recv()) {
            received = std::move(*msg);
        }
        profiler.end();

        if (received) {
            ++counters_.messages;
            take_message(std::move(*received), profiler);
            continue;
        }
        if (received.error() == RecvTimeoutError::Closed) return;

        step(time_.now(), profiler);
    }
}

// The clock is updated first, so the timers compare against the current tick. Construction is
// serviced before abandons, and the single recheck or burst comes last.
bool ControlState::step(Instant now, Profiler& profiler) {
    {
        ProfileScope tag(profiler, "timing update");
        clock_.update(now);
        ++counters_.timing_updates;
    }
    {
        ProfileScope tag(profiler, "service timers");
        profiler.scope("process construction", [&] { process_construction(profiler); });
        profiler.scope("process abandons", [&] { process_abandons(profiler); });
    }
    // The answers are sent only when the subscriptions report that the send interval has passed.
    if (subscriptions_.due(now)) send_periodic_answers(profiler);
    ProfileScope tag(profiler, "rechecks or bursts (or skip)");
    return recheck_or_burst(profiler);
}

void ControlState::send_periodic_answers(Profiler& profiler) {
    subscriptions_.answer_all(answer_sources(), profiler);
    ++counters_.periodic_sends;
}

AnswerSources ControlState::answer_sources() {
    return AnswerSources{transit_, utilities_, buildings_, protos_->market_names, exploration_scratch_,
                         profiler_};
}

void ControlState::process_construction(Profiler&) {
    const std::uint64_t now = clock_.tick_count();
    // Every construction timer that is due is completed in this step.
    while (const std::optional<TilePos> anchor = timers_.pop_due_construction(now))
        complete_construction_at(*anchor);
}

void ControlState::process_abandons(Profiler& profiler) {
    // At most one abandonment is processed per step; later ones wait for the following passes.
    if (const std::optional<TilePos> anchor = timers_.pop_due_abandonment(clock_.tick_count()))
        process_one_abandon_at(*anchor, profiler);
}

bool ControlState::recheck_or_burst(Profiler& profiler) {
    // While paused nothing is done, and a false return tells the caller that no work was done.
    if (clock_.time_scale() == 0) return false;
    // Rechecks come first; bursts wait until the recheck queue is empty.
    note_recheck_queue_length();
    // A key is popped only when one is really waiting, so stale entries do not count as work.
    if (const std::optional<RecheckKey> key = recheck_queue_.pop()) {
        profiler.scope("do a recheck", [&] { do_recheck(*key, profiler); });
        return true;
    }
    if (!burst_roots_.empty()) {
        // A burst explores from the roots within kExploreBudget, adds the four neighbours of every
        // reached tile, clears the roots, and then queues rechecks for every tile in the set. The
        // set removes duplicates, so a tile reached twice or neighbouring two reached tiles is
        // queued once.
        profiler.scope("crunch a new recheck burst", [&] {
            const auto reached = profiler.scope("explore from burst roots",
                                                [&] { return explore_from_burst_roots(profiler); });
            std::unordered_set<TilePos> expanded;
            profiler.scope("expand to neighbors", [&] {
                // A search may run up to the edge of the range: its neighbours wrap there, as every
                // tile offset does, rather than overflow.
                for (const TilePos t : reached) {
                    expanded.insert(t);
                    expanded.insert(wrapped_offset(t, -1, 0));
                    expanded.insert(wrapped_offset(t, 0, -1));
                    expanded.insert(wrapped_offset(t, 1, 0));
                    expanded.insert(wrapped_offset(t, 0, 1));
                }
            });
            profiler.scope("clear burst froms", [&] { burst_roots_.flush(); });
            profiler.scope("gen rechecks for burst reachables", [&] {
                for (const TilePos t : expanded)
                    queue_rechecks_at(t);
            });
            ++counters_.bursts;
        });
        return true;
    }
    profiler.scope("would gen burst, but no froms", [] {});
    return false;
}

std::unordered_set<TilePos> ControlState::explore_from_burst_roots(Profiler&) {
    // The roots are copied into a vector, and the reached set, returned by reference, is copied
    // into an owned set before it is returned.
    const std::vector<TilePos> roots(burst_roots_.roots().begin(), burst_roots_.roots().end());
    const TileHashSet& reached =
        explore_budget_only_from_roots(transit_, exploration_scratch_, roots, kExploreBudget);
    return std::unordered_set<TilePos>(reached.begin(), reached.end());
}

// ---- Control messages -------------------------------------------------------------------------------

void ControlState::take_message(SimControlMsg msg, Profiler& profiler) {
    // The tick is brought up to date before the message, so that a message arriving after a long
    // wait with no deadline sees the current tick.
    clock_.update(time_.now());
    handle_control_msg(std::move(msg), profiler);
}

void ControlState::handle_control_msg(SimControlMsg msg, Profiler& profiler) {
    profiler_ = &profiler;
    ProfileScope outer(profiler, "control message");
    ProfileScope inner(profiler, msg.name());
    // A message may change anything; none of what was tried before it counts after it.
    connection_inputs_changed();
    std::visit([&](auto& m) { handle(m, profiler); }, msg.value);
    connection_inputs_changed();
    note_recheck_queue_length();
}

void ControlState::handle(SimControlMsg::Load& m, Profiler& profiler) {
    world_seed_ = std::move(m.world_seed);
    const auto& entries = m.data.sim_placed_buildings;
    // The saved state is used only when take_saved_clock accepts its clock. Otherwise the save is
    // treated as one without state, and every building is reconnected afresh.
    const SimSavedState* saved = m.data.state ? &*m.data.state : nullptr;
    const std::optional<LoadTicks> ticks = saved ? take_saved_clock(*saved) : std::nullopt;
    if (!ticks) saved = nullptr;
    const auto timers =
        saved ? saved_timers_by_anchor(*saved) : std::unordered_map<TilePos, const SavedBuildingTimers*>{};
    // Under construction since the saved start, when the save has one for this building.
    const auto construction_start = [&](const SaveBuildingEntry& entry) -> std::optional<std::uint64_t> {
        const auto it = timers.find(entry.tile());
        // A saved construction start is applied only when the timer entry at this tile names the
        // same prototype.
        if (it == timers.end() || it->second->proto_name != entry.proto_name()) return std::nullopt;
        return loaded_start(it->second->construction_start, *ticks);
    };
    profiler.scope("place buildings stage 1", [&] {
        for (const SaveBuildingEntry& entry : entries) {
            auto proto = protos_->find(entry.proto_name());
            // Unknown prototypes are skipped with a console line instead of ending the load.
            if (!proto) {
                profiler.scope("console output", [&] {
                    print_out("(Sim Engine) Skipping placement of unknown '{}' from save file.",
                              entry.proto_name());
                });
                continue;
            }
            profiler.scope("place_building call", [&] {
                insert_loaded_building(entry, std::move(proto), construction_start(entry), profiler);
            });
        }
    });
    // Stage 2 runs only after every building is entered, so each connection finds the buildings at
    // both of its ends.
    if (saved) {
        profiler.scope("restore saved state stage 2",
                       [&] { restore_saved_state(entries, *saved, *ticks, profiler); });
    } else {
        profiler.scope("reconnect buildings stage 2", [&] { reconnect_loaded_buildings(entries, profiler); });
    }
    send_output(SimOutputMsg::LoadDone{});
}

void ControlState::handle(SimControlMsg::PlaceBuilding& m, Profiler& profiler) {
    if (!m.proto) broken_invariant("PlaceBuilding without a prototype");
    // The rotation is checked before rotated_extent uses it, and the range test uses the rotated
    // extent.
    if (m.rotation > 3) {
        // The message may come from a peer: refuse it rather than end the simulation.
        print_err("(Sim Engine) Refusing placement of '{}' with rotation {}", m.proto->name, m.rotation);
        return;
    }
    const auto [w, h] = rotated_extent(m.proto->footprint(), m.rotation);
    if (!accept_range(m.kName, m.anchor, w, h)) return;
    place_building(m.anchor, m.rotation, std::move(m.proto), m.with_construction, profiler);
}

void ControlState::handle(SimControlMsg::DemolishBuilding& m, Profiler& profiler) {
    if (!accept_range(m.kName, m.tile)) return;
    // Demolition places the nothing prototype at rotation 0 without construction. place_building
    // removes whatever stands on that tile.
    place_building(m.tile, 0, required_proto(kNothingProto), false, profiler);
}

void ControlState::handle(SimControlMsg::ZoneChange& m, Profiler& profiler) {
    if (!accept_range(m.kName, m.tile)) return;
    // The zoned building is demolished before the zone is set, and setting the zone queues
    // rechecks through the view of the buildings left standing.
    demolish_zoned_building_at(m.tile, m.zone, profiler);
    zone_map_.set_zone(m.tile, m.zone, recheck_queue_, buildings_view());
}

void ControlState::handle(SimControlMsg::PlaceConduit& m, Profiler&) {
    if (!accept_range(m.kName, m.tile)) return;
    // Placing a conduit where one already exists changes nothing and queues no rechecks.
    if (utilities_.set(m.util).has_conduit(m.tile)) return;
    auto ctx = rechecks();
    utilities_.place_conduit(m.util, m.tile, ctx);
}

void ControlState::handle(SimControlMsg::DemolishConduit& m, Profiler&) {
    if (!accept_range(m.kName, m.tile)) return;
    auto ctx = rechecks();
    // The tiles whose supply changed are tested for abandonment.
    check_utils_affected(utilities_.remove_conduit(m.util, m.tile, ctx));
}

bool ControlState::utilities_met_at(TilePos tile) const {
    // Where no building stands, the tile itself is tested.
    return utilities_.all_supplied_at(building_utility_tile_at(tile).value_or(tile));
}

void ControlState::apply_influence_change(const std::vector<TilePos>& tiles, bool retry_growth) {
    // Adapts this state to the hooks the influence change calls back: building lookup and starting
    // an abandonment.
    struct Hooks final : InfluenceChangeHooks {
        ControlState& state;
        explicit Hooks(ControlState& s) : state(s) {}
        std::optional<InfluencedBuilding> building_at(TilePos t) const override {
            return state.influenced_building_at(t);
        }
        void start_abandonment(TilePos anchor) override { state.start_abandonment_of_building_at(anchor); }
    } hooks(*this);
    auto ctx = rechecks();
    // The layer only labels the change; the requirement test reads every layer.
    sim::apply_influence_change(InfluenceChange{InfluenceKind::pollution, tiles, retry_growth}, influences_,
                                ctx, hooks);
}

void ControlState::check_utils_affected(const std::vector<TilePos>& tiles) {
    for (const TilePos t : tiles) {
        const std::optional<TilePos> utility_tile = building_utility_tile_at(t);
        // Only tiles covered by a building (those with a utility tile) can start an abandonment.
        // An unsupplied empty tile does nothing.
        if (!utilities_.all_supplied_at(utility_tile.value_or(t)) && utility_tile) {
            start_abandonment_of_building_at(t);
        }
    }
}

void ControlState::handle(SimControlMsg::PlaceSubway& m, Profiler& profiler) {
    if (!accept_range(m.kName, m.tile)) return;
    const auto subway = required_proto(kSubwayProto);
    // Abandons are frozen for the receiver while the lot is placed and the returned buildings are
    // rechecked, then thawed.
    send_output(SimOutputMsg::FreezeAbandons{});
    for (const TilePos t : place_subway_lot(*subway, m.tile, profiler))
        recheck_building_at(t, profiler);
    send_output(SimOutputMsg::ThawAbandons{});
}

void ControlState::handle(SimControlMsg::DemolishSubway& m, Profiler& profiler) {
    if (!accept_range(m.kName, m.tile)) return;
    const auto subway = required_proto(kSubwayProto);
    send_output(SimOutputMsg::FreezeAbandons{});
    const auto nothing = profiler.scope("get nothing", [&] { return required_proto(kNothingProto); });
    for (const TilePos t : remove_subway_lot(*subway, *nothing, m.tile, profiler))
        recheck_building_at(t, profiler);
    send_output(SimOutputMsg::ThawAbandons{});
}

void ControlState::handle(SimControlMsg::SetTimeScale& m, Profiler&) {
    // Scale 0 pauses the timers and the rechecks.
    clock_.set_time_scale(m.scale);
}

void ControlState::handle(SimControlMsg::Subscribe& m, Profiler&) {
    // The subscription is given the answer sources.
    subscriptions_.subscribe(m.kind, m.tile, answer_sources());
}

void ControlState::handle(SimControlMsg::Unsubscribe& m, Profiler&) {
    subscriptions_.unsubscribe(m.kind, m.tile);
}

// The sender keeps the treasury; the simulation has nothing to do.
void ControlState::handle(SimControlMsg::DeductCash&, Profiler&) {}

void ControlState::place_building(TilePos anchor, std::uint8_t rotation,
                                  std::shared_ptr<const BldgProto> proto, bool with_construction,
                                  Profiler& profiler) {
    // Both broken-invariant tests repeat checks the message handlers make, for callers that skip
    // them.
    if (!proto) broken_invariant("place_building without a prototype");
    if (rotation > 3) broken_invariant(fmt::format("rotation {} out of range", rotation));
    const auto [w, h] = rotated_extent(proto->footprint(), rotation);
    std::unordered_set<TilePos> in_the_way;
    // The anchors of every building touching the rectangle are collected first, so a multi-tile
    // building is demolished once. The map is not modified while the rectangle is being walked.
    TileRect{anchor, w, h}.for_each([&](TilePos t) {
        if (auto it = buildings_.map().find(t); it != buildings_.map().end())
            in_the_way.insert(it->second->anchor);
    });
    for (const TilePos a : in_the_way) {
        auto it = buildings_.map().find(a);
        if (it == buildings_.map().end()) broken_invariant("building in the way not found at its anchor");
        demolish_building_at(it->second, profiler);
    }
    // Construction starts at the current tick when requested. Otherwise there is no start, and the
    // building goes in already finished.
    const std::optional<std::uint64_t> start =
        with_construction ? std::optional<std::uint64_t>(clock_.tick_count()) : std::nullopt;
    insert_building(PlacedBldg::make(std::move(proto), anchor, rotation, protos_->market_names.len(), start),
                    false, profiler);
}

} // namespace quarvane::sim

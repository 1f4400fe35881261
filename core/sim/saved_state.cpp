// The simulation's part of a save: taken from the running city, and put back when a save is loaded, so
// that a loaded city goes on as the saved one would have, rather than reconnecting its buildings afresh.

#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace quarvane::sim {

namespace {

bool by_anchor(TilePos a, TilePos b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
}

// The characters of the moves, by direction (stay, left, up, right, down) times mode.
constexpr std::string_view kMoveChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kDx[5] = {0, -1, 0, 1, 0};
constexpr int kDy[5] = {0, 0, -1, 0, 1};
static_assert(5 * kTransitModeCount <= kMoveChars.size());

} // namespace

std::string encode_moves(const std::vector<SavedPathStep>& steps) {
    std::string out;
    out.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::size_t direction = 0;
        if (i > 0) {
            const std::int64_t dx = std::int64_t{steps[i].x} - steps[i - 1].x;
            const std::int64_t dy = std::int64_t{steps[i].y} - steps[i - 1].y;
            for (std::size_t d = 1; d < 5; ++d)
                if (dx == kDx[d] && dy == kDy[d]) direction = d;
            if (direction == 0 && (dx != 0 || dy != 0)) broken_invariant("stored path with a gap");
        }
        out.push_back(kMoveChars[direction * kTransitModeCount + index_of(steps[i].mode)]);
    }
    return out;
}

std::optional<std::vector<SavedPathStep>> decode_moves(TilePos from, std::string_view moves) {
    if (moves.empty()) return std::nullopt;
    std::vector<SavedPathStep> steps;
    steps.reserve(moves.size());
    std::int64_t x = from.x;
    std::int64_t y = from.y;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const std::size_t code = kMoveChars.find(moves[i]);
        if (code == std::string_view::npos || code >= 5 * kTransitModeCount) return std::nullopt;
        const std::size_t direction = code / kTransitModeCount;
        // The first step stands on the path's first tile.
        if (i == 0 && direction != 0) return std::nullopt;
        x += kDx[direction];
        y += kDy[direction];
        if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max() ||
            y < std::numeric_limits<std::int32_t>::min() || y > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        steps.push_back(SavedPathStep{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                      static_cast<TransitMode>(code % kTransitModeCount)});
    }
    return steps;
}

SimSnapshot ControlState::snapshot() const {
    SimSnapshot out;
    SimSavedState& s = out.state;
    s.tick = clock_.tick_count();
    std::vector<PlacedBldgRef> buildings;
    for (const auto& [tile, b] : buildings_.map())
        if (tile == b->anchor) buildings.push_back(b);
    std::sort(buildings.begin(), buildings.end(),
              [](const PlacedBldgRef& a, const PlacedBldgRef& b) { return by_anchor(a->anchor, b->anchor); });
    const PathsStorage& paths = transit_.paths_storage();
    for (const PlacedBldgRef& b : buildings) {
        out.buildings.push_back(
            SaveBuildingEntry{SaveBuildingEntry::WithRotation{b->anchor, b->rotation, b->proto->name}});
        if (b->construction_start || b->abandonment_start)
            s.timers.push_back({b->anchor, b->proto->name, b->construction_start, b->abandonment_start});
        // Each connection stands in the demand list of the building it supplies: taken from there once.
        for (std::size_t i = 0; i < b->market_states.size(); ++i) {
            for (const EconConnection& c : b->market_states[i].demand_connections) {
                const Path& path = paths.get(c.path_id).path;
                if (path.steps.empty()) broken_invariant("stored path without steps");
                const TilePos front{path.steps.front().x, path.steps.front().y};
                const TilePos back{path.steps.back().x, path.steps.back().y};
                auto it = buildings_.map().find(b->covers(front) ? back : front);
                if (it == buildings_.map().end())
                    broken_invariant("econ connection without a building at its end");
                SavedConnection& saved = s.connections.emplace_back();
                saved.market = protos_->market_names.name(i);
                saved.receiver = b->anchor;
                saved.supplier = it->second->anchor;
                saved.amount = c.amount;
                saved.capacity = path.capacity;
                saved.from = front;
                std::vector<SavedPathStep> steps;
                steps.reserve(path.steps.size());
                for (const PathStep& step : path.steps)
                    steps.push_back(SavedPathStep{step.x, step.y, step.mode});
                saved.moves = encode_moves(steps);
            }
        }
    }
    for (const RecheckKey& key : recheck_queue_.waiting())
        s.rechecks.push_back(SavedRecheck{key.anchor, key.footprint});
    s.rechecks_heap_turn = recheck_queue_.next_from_heap();
    s.burst_roots.assign(burst_roots_.roots().begin(), burst_roots_.roots().end());
    std::sort(s.burst_roots.begin(), s.burst_roots.end(), by_anchor);
    return out;
}

void ControlState::handle(SimControlMsg::Snapshot& m, Profiler&) {
    // The owner may have given up waiting: nobody is left to tell.
    (void)m.reply.send(snapshot());
}

std::unordered_map<TilePos, const SavedBuildingTimers*> saved_timers_by_anchor(const SimSavedState& saved) {
    std::unordered_map<TilePos, const SavedBuildingTimers*> out;
    for (const SavedBuildingTimers& t : saved.timers)
        out.insert_or_assign(t.anchor, &t);
    return out;
}

std::optional<std::uint64_t> ControlState::loaded_start(std::optional<std::uint64_t> saved_start,
                                                        const LoadTicks& ticks) {
    if (!saved_start) return std::nullopt;
    // A start after the saved clock cannot have happened: it began when the save was made, at the latest.
    return std::min(*saved_start, ticks.saved) + ticks.shift;
}

std::optional<ControlState::LoadTicks> ControlState::take_saved_clock(const SimSavedState& saved) {
    // Far beyond any city's age (2^48 ticks of 200 ms are 1.8 billion years): a damaged save, whose clock
    // would run the due ticks past their end.
    constexpr std::uint64_t kLatestTick = std::uint64_t{1} << 48;
    if (saved.tick > kLatestTick) {
        fmt::print("(Sim Engine) Reconnecting the saved buildings afresh: the save's clock reads tick {}.\n",
                   saved.tick);
        std::fflush(stdout);
        return std::nullopt;
    }
    // Never backwards: the saved starts are moved along by however far this clock is ahead.
    clock_.advance_to(saved.tick);
    return LoadTicks{saved.tick, clock_.tick_count() - saved.tick};
}

void ControlState::drop_connections_of(PlacedBldg& building) {
    for (BldgMarketState& state : building.market_states) {
        for (auto* list : {&state.demand_connections, &state.supply_connections}) {
            for (const EconConnection c : *list) {
                const Path& path = transit_.paths_storage().get(c.path_id).path;
                if (path.steps.empty()) broken_invariant("stored path without steps");
                // The same connection in the list of the building at the other end.
                for (const PathStep& end : {path.steps.front(), path.steps.back()}) {
                    auto it = buildings_.map().find(TilePos{end.x, end.y});
                    if (it == buildings_.map().end() || it->second.get() == &building) continue;
                    PlacedBldg& other = *it->second;
                    for (BldgMarketState& os : other.market_states) {
                        const auto take = [&](std::vector<EconConnection>& l, std::uint64_t& total) {
                            const auto found = std::find(l.begin(), l.end(), c);
                            if (found == l.end()) return;
                            total -= std::min<std::uint64_t>(total, found->amount);
                            l.erase(found);
                        };
                        take(os.demand_connections, os.demand_met);
                        take(os.supply_connections, os.supply_given);
                    }
                    room_changed(other.anchor);
                }
                transit_.drop_path(c.path_id);
            }
            list->clear();
        }
        state.demand_met = 0;
        state.supply_given = 0;
    }
    room_changed(building.anchor);
}

std::uint64_t ControlState::most_path_steps() const {
    // A survey makes at most this many moves; a path stands on each tile it reaches in one mode after
    // another, at most once in each.
    const std::uint64_t moves = survey_reach(cheapest_crossing_);
    std::uint64_t steps = 0;
    if (__builtin_add_overflow(moves, 1, &steps) || __builtin_mul_overflow(steps, kTransitModeCount, &steps))
        return std::numeric_limits<std::uint64_t>::max();
    return steps;
}

bool ControlState::restore_connection(const SavedConnection& saved) {
    const std::optional<std::size_t> market = protos_->market_names.index_of(saved.market);
    if (!market) return false;
    const auto standing = [&](TilePos anchor) -> PlacedBldg* {
        auto it = buildings_.map().find(anchor);
        return it == buildings_.map().end() || it->second->anchor != anchor ? nullptr : it->second.get();
    };
    PlacedBldg* receiver = standing(saved.receiver);
    PlacedBldg* supplier = standing(saved.supplier);
    if (receiver == nullptr || supplier == nullptr || receiver == supplier) return false;
    const std::size_t i = *market;
    const auto& receiver_reqs = receiver->econ_proto->by_market.by_market;
    const auto& supplier_reqs = supplier->econ_proto->by_market.by_market;
    if (i >= receiver_reqs.size() || i >= supplier_reqs.size() || i >= receiver->market_states.size() ||
        i >= supplier->market_states.size())
        return false;
    BldgMarketState& rs = receiver->market_states[i];
    BldgMarketState& ss = supplier->market_states[i];
    // Within both caps, as every connection the simulation makes is.
    const std::uint64_t amount = saved.amount;
    if (amount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        rs.demand_met + amount > receiver_reqs[i].demanding_cap ||
        ss.supply_given + amount > supplier_reqs[i].supplying_cap)
        return false;
    // A path of joined steps from one building to the other, whatever its amount: one that a survey
    // could have found, so that its length and the usage it adds stay those of a city's own paths.
    if (saved.moves.size() > most_path_steps()) return false;
    const std::optional<std::vector<SavedPathStep>> decoded = decode_moves(saved.from, saved.moves);
    if (!decoded) return false;
    const TilePos first{decoded->front().x, decoded->front().y};
    const TilePos last{decoded->back().x, decoded->back().y};
    const bool forward = receiver->covers(first) && supplier->covers(last);
    const bool backward = supplier->covers(first) && receiver->covers(last);
    if (!forward && !backward) return false;
    std::vector<PathStep> steps;
    steps.reserve(decoded->size());
    for (const SavedPathStep& s : *decoded) {
        if (!within_range(TilePos{s.x, s.y}, 1, 1)) return false;
        steps.push_back(PathStep{s.x, s.y, s.mode});
    }
    if (!search_could_make(transit_, steps, kExploreBudget)) return false;
    Path path = Path::from_steps(std::move(steps), saved.capacity);
    if (!transit_.can_record(path, static_cast<std::int32_t>(amount))) return false;
    const PathId id = transit_.store_path(std::move(path), static_cast<std::int32_t>(amount));
    const EconConnection conn{id, static_cast<std::uint32_t>(amount)};
    rs.demand_connections.push_back(conn);
    rs.demand_met += amount;
    ss.supply_connections.push_back(conn);
    ss.supply_given += amount;
    room_changed(receiver->anchor);
    room_changed(supplier->anchor);
    return true;
}

void ControlState::restore_saved_state(const std::vector<SaveBuildingEntry>& entries,
                                       const SimSavedState& saved, const LoadTicks& ticks,
                                       Profiler& profiler) {
    // The buildings of this load, once each, in list order.
    std::vector<PlacedBldgRef> loaded;
    {
        std::unordered_set<TilePos> seen;
        for (const SaveBuildingEntry& entry : entries) {
            auto it = buildings_.map().find(entry.tile());
            if (it == buildings_.map().end() || it->second->anchor != entry.tile()) continue;
            if (seen.insert(entry.tile()).second) loaded.push_back(it->second);
        }
    }
    // Entering the buildings one by one connected some of them and set others abandoning, each against
    // the half-built city of the moment: all of that gives way to what the save holds.
    profiler.scope("drop connections", [&] {
        for (const PlacedBldgRef& b : loaded)
            drop_connections_of(*b);
    });
    const auto timers = saved_timers_by_anchor(saved);
    profiler.scope("restore abandonment", [&] {
        for (const PlacedBldgRef& b : loaded) {
            const auto it = timers.find(b->anchor);
            const SavedBuildingTimers* t =
                it != timers.end() && it->second->proto_name == b->proto->name ? it->second : nullptr;
            if (const auto start = loaded_start(t ? t->abandonment_start : std::nullopt, ticks)) {
                b->abandonment_start = *start;
                timers_.start_abandonment(b->anchor, *start + b->proto->abandon_time);
                send_output(SimOutputMsg::AbandonState{b->anchor, true});
            } else if (b->abandoning()) {
                stop_abandonment(*b);
            }
        }
    });
    std::size_t refused = 0;
    profiler.scope("restore connections", [&] {
        for (const SavedConnection& c : saved.connections)
            refused += !restore_connection(c);
    });
    if (refused != 0) {
        fmt::print("(Sim Engine) Skipping {} market connections of the save that do not fit its buildings.\n",
                   refused);
        std::fflush(stdout);
    }
    // A building the save could not give back all its connections (one that did not fit) is settled as
    // an older save's buildings are. The others keep the state the save gave them: the running city
    // judges a player's building only when something around it changes, so one standing without
    // utilities (a police post off the end of a road) stands in the loaded city as well.
    profiler.scope("check restored buildings", [&] {
        for (const PlacedBldgRef& b : loaded) {
            if (b->abandoning() || b->markets_met()) continue;
            bool ok = influences_met(*b) && utilities_met_at(b->anchor);
            if (ok) {
                const auto lot = transit_.aboveground_layer().get(b->anchor.x, b->anchor.y);
                const auto on = lot && lot->origin == b->anchor
                                    ? lot
                                    : transit_.underground_layer().get(b->anchor.x, b->anchor.y);
                if (!on) broken_invariant("loaded building without its transit lot");
                ok = try_meeting_all_market_reqs(*b, full_surveys_of(*on, profiler));
            }
            if (!ok) start_abandonment(*b);
        }
    });
    // The growth work that waited in the saved city, in place of the rechecks that replaying its zones,
    // conduits and buildings queued.
    std::size_t unqueued = 0;
    profiler.scope("restore rechecks", [&] {
        recheck_queue_.clear();
        // Only places the zones could have queued, each once and no more than they can hold: what
        // a place costs (the tax its rectangle displaces) is counted after those cheap tests.
        const std::size_t most = zone_map_.most_waiting();
        for (const SavedRecheck& r : saved.rechecks) {
            const RecheckKey key{r.anchor, r.footprint};
            if (recheck_queue_.size() >= most || recheck_queue_.contains(key) ||
                !zone_map_.queues_footprint(r.footprint) ||
                !within_range(r.anchor, r.footprint[0], r.footprint[1])) {
                ++unqueued;
                continue;
            }
            ++counters_.rechecks_restored;
            recheck_queue_.push(
                key, ZoneMap::displaced_tax(r.anchor, r.footprint[0], r.footprint[1], buildings_view()));
        }
        recheck_queue_.set_next_from_heap(saved.rechecks_heap_turn);
        burst_roots_.flush();
        for (const TilePos t : saved.burst_roots)
            if (within_range(t, 1, 1) && !burst_roots_.roots().contains(t)) burst_roots_.add(t);
    });
    if (unqueued != 0) {
        fmt::print(
            "(Sim Engine) Skipping {} waiting places of the save that repeat or do not fit its zones.\n",
            unqueued);
        std::fflush(stdout);
    }
}

} // namespace quarvane::sim

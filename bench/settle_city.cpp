// A grown city left alone: what keeps changing in it, and what the simulation's time goes to.
//
// `settle_city [side] [grow minutes] [settle minutes]` (96, 30 and 60 by default) grows the zoned block
// of growth_bench for the given minutes of game time at time scale 10, then lets it run for the settle
// minutes and reports, per simulated minute, how many buildings grew (on empty land, again where one of
// the same kind was demolished by abandonment, or in place of another), started or stopped abandoning
// and were demolished by abandonment; how the simulation thread's CPU time divides between the checks
// that changed something and those that changed nothing; and the buildings that kept returning to the
// same place, with the market that was short when they started abandoning and the period of their
// return. The loop's waits are skipped: game time advances by the real time the work took plus each
// wait the loop would have slept, so an hour of game time takes only the CPU time it needs.
//
// QUARVANE_SETTLE_FROZEN=1 makes every pass of the loop take the same time (QUARVANE_SETTLE_STEP_US),
// so that two builds' runs can be compared by the digest of their decisions;
// QUARVANE_SETTLE_UNTIMED=1 leaves out the clock reads around each step; QUARVANE_SETTLE_EXPLAIN=N
// prints, for the first N buildings that start abandoning as they grow, what their survey finds in the
// markets where they are short, and how many connections they hold from then on.

#include "core/protos/load_protos.h"
#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"
#include "core/sim/required_protos.h"

#include "bench/zoned_block.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarvane;
using namespace quarvane::sim;

namespace {

constexpr std::uint8_t kScale = 10;
bool g_timed = true; // whether the steps are timed one by one

double thread_cpu_seconds() {
    if (!g_timed) return 0;
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double total_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The real clock, moved on by every wait the loop skips; or, when frozen, only by what it is told, so
// that a run decides the same every time.
class SkippingTime final : public TimeSource {
public:
    explicit SkippingTime(bool frozen) : frozen_(frozen) {}
    Instant now() override { return (frozen_ ? start_ : MonoClock::now()) + skipped_; }
    void skip(Duration d) { skipped_ += d; }

private:
    bool frozen_;
    Instant start_ = MonoClock::now();
    Duration skipped_{0};
};

// A running digest of everything the simulation decided, to compare two builds' runs.
struct Digest {
    std::uint64_t value = 1469598103934665603ULL;
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            value ^= (v >> (8 * i)) & 0xff;
            value *= 1099511628211ULL;
        }
    }
};

// What the CPU time of the loop's steps went to, by the outcome of each step.
struct Buckets {
    double recheck_grew = 0, recheck_nothing = 0, burst = 0, abandon_demolished = 0, abandon_other = 0,
           construction = 0, restore = 0;
    std::uint64_t restores = 0, restore_surveys = 0, rechecks_grew = 0, rechecks_nothing = 0, bursts = 0,
                  abandons_demolished = 0, abandons_other = 0;
};

// Times the steps of interest by the thread's CPU clock and notes what each did, by the tags it opened.
class OutcomeProfiler final : public Profiler {
public:
    Buckets buckets;
    bool measuring = false;
    const LoopCounters* counters = nullptr;

    void begin(std::string_view tag) override {
        open_.push_back(tag);
        if (!measuring) return;
        if (tag == "do a recheck" || tag == "crunch a new recheck burst" || tag == "process 1 abandon" ||
            tag == "process construction") {
            step_start_ = thread_cpu_seconds();
            changed_ = false;
            grown_before_ = counters->grown;
        } else if (tag == "no best, econ restore") {
            restore_start_ = thread_cpu_seconds();
            restore_surveys_ = counters->full_surveys;
        } else if (tag == "demolishing due to abandon fail") {
            changed_ = true;
        }
    }
    void end() override {
        const std::string_view tag = open_.back();
        open_.pop_back();
        if (!measuring) return;
        const auto spent = [&] { return thread_cpu_seconds() - step_start_; };
        if (tag == "do a recheck") {
            // "best eval" may still find that the chosen building could not connect and grow nothing.
            changed_ = counters->grown != grown_before_;
            (changed_ ? buckets.recheck_grew : buckets.recheck_nothing) += spent();
            ++(changed_ ? buckets.rechecks_grew : buckets.rechecks_nothing);
        } else if (tag == "crunch a new recheck burst") {
            buckets.burst += spent();
            ++buckets.bursts;
        } else if (tag == "process 1 abandon") {
            (changed_ ? buckets.abandon_demolished : buckets.abandon_other) += spent();
            ++(changed_ ? buckets.abandons_demolished : buckets.abandons_other);
        } else if (tag == "process construction") {
            buckets.construction += spent();
        } else if (tag == "no best, econ restore") {
            buckets.restore += thread_cpu_seconds() - restore_start_;
            ++buckets.restores;
            buckets.restore_surveys += counters->full_surveys - restore_surveys_;
        }
    }
    // Whether the last recheck grew a building.
    bool last_changed() const { return changed_; }

private:
    std::vector<std::string_view> open_;
    double step_start_ = 0, restore_start_ = 0;
    std::uint64_t restore_surveys_ = 0, grown_before_ = 0;
    bool changed_ = false;
};

struct Changes {
    std::uint64_t grown_empty = 0, regrown_same = 0, grown_other_after_abandon = 0, replaced = 0,
                  abandon_started = 0, abandon_stopped = 0, demolished_by_abandon = 0;
};

// One place's history of the building that abandoned there.
struct Return {
    std::string proto;
    std::uint64_t grown_tick = 0;
};

// A returning building, by what was short when it started abandoning.
struct CycleKind {
    std::vector<double> periods_s;
    std::vector<double> lifetimes_s; // growth to demolition
    std::map<std::string, std::uint64_t> places;
};

// The markets in which the building is short of its minimum, as "market (demand|supply)".
std::string shortfall(const PlacedBldg& b, const MarketNames& names, const ControlState& state) {
    std::string out;
    const auto& reqs = b.econ_proto->by_market.by_market;
    for (std::size_t i = 0; i < reqs.size() && i < b.market_states.size(); ++i) {
        const BldgMarketState& s = b.market_states[i];
        if (s.demand_met < reqs[i].demanding_min)
            out += fmt::format("{}{} demand {}/{}", out.empty() ? "" : ", ", names.name(i), s.demand_met,
                               reqs[i].demanding_min);
        if (s.supply_given < reqs[i].supplying_min)
            out += fmt::format("{}{} supply {}/{}", out.empty() ? "" : ", ", names.name(i), s.supply_given,
                               reqs[i].supplying_min);
    }
    if (!ControlStateAccess::utilities_met_at(state, b.anchor))
        out += out.empty() ? "utilities" : ", utilities";
    return out.empty() ? std::string("influences") : out;
}

// What a building that started abandoning as it grew finds around it: every counterpart its full survey
// reaches in the markets where it is short, with what each still takes.
void explain_shortfall(ControlState& state, const PlacedBldg& b, const MarketNames& names) {
    const PlacedLot lot{b.proto->transit_proto, b.anchor, b.rotation};
    NoopProfiler quiet;
    const FullSurveys surveys = ControlStateAccess::full_surveys_of(state, lot, quiet);
    const auto& reqs = b.econ_proto->by_market.by_market;
    fmt::print("{} at {},{} grew short of {}\n", b.proto->name, b.anchor.x, b.anchor.y,
               shortfall(b, names, state));
    for (std::size_t i = 0; i < b.market_states.size(); ++i) {
        const BldgMarketState& s = b.market_states[i];
        std::string amounts;
        for (const EconConnection& c : s.demand_connections)
            amounts += fmt::format(" d{}", c.amount);
        for (const EconConnection& c : s.supply_connections)
            amounts += fmt::format(" s{}", c.amount);
        if (!amounts.empty()) fmt::print("  {} connections:{}\n", names.name(i), amounts);
    }
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        const BldgMarketState& s = b.market_states[i];
        const bool short_supply = s.supply_given < reqs[i].supplying_min;
        const bool short_demand = s.demand_met < reqs[i].demanding_min;
        if (!short_supply && !short_demand) continue;
        const SurveyMarketType type =
            names.is_freight(i) ? SurveyMarketType::Freight : SurveyMarketType::Passenger;
        const MarketSurvey& m = surveys.of(type)[i];
        const auto show = [&](const char* what, const SurveySet& set) {
            fmt::print("  {} {}: {} entries\n", names.name(i), what, set.size());
            for (const SurveyEntry& e : set) {
                auto it = state.buildings().map().find(e.building);
                if (it == state.buildings().map().end()) continue;
                const PlacedBldg& o = *it->second;
                const BldgMarketState& os = o.market_states[i];
                const OneMarketReqs& r = o.econ_proto->by_market.by_market[i];
                fmt::print(
                    "    {} at {},{}: capacity {} budget {} its demand {}/{}..{} supply {}/{}..{}{}{}\n",
                    o.proto->name, o.anchor.x, o.anchor.y, e.capacity, e.budget, os.demand_met,
                    r.demanding_min, r.demanding_cap, os.supply_given, r.supplying_min, r.supplying_cap,
                    o.under_construction() ? " under construction" : "", o.abandoning() ? " abandoning" : "");
            }
        };
        if (short_supply) {
            show("demand room unmet", m.demand_room_unmet);
            show("demand room met", m.demand_room_met);
        }
        if (short_demand) {
            show("supply room unmet", m.supply_room_unmet);
            show("supply room met", m.supply_room_met);
        }
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // QUARVANE_SETTLE_UNTIMED=1 leaves out the clock reads around each step, for the loop's CPU time
    // without them (the shares are then not measured).
    g_timed = std::getenv("QUARVANE_SETTLE_UNTIMED") == nullptr;
    const int n = argc > 1 ? std::max(16, std::atoi(argv[1])) : 96;
    const int grow_minutes = argc > 2 ? std::atoi(argv[2]) : 30;
    const int settle_minutes = argc > 3 ? std::atoi(argv[3]) : 60;
    const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    const MarketNames& names = protos->market_names;

    auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
    auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<InfoUpdate>();
    // QUARVANE_SETTLE_FROZEN=1: each pass of the loop takes the same time (QUARVANE_SETTLE_STEP_US, 30 µs
    // by default); the run is the same every time and prints a digest of its decisions.
    const bool frozen = std::getenv("QUARVANE_SETTLE_FROZEN") != nullptr;
    SkippingTime time(frozen);
    // Frozen, each pass of the loop takes this much real time: about what a recheck takes.
    const char* step_env = std::getenv("QUARVANE_SETTLE_STEP_US");
    const Duration step_time = std::chrono::microseconds(step_env ? std::atoi(step_env) : 30);
    Digest digest;
    OutcomeProfiler profiler;
    auto state =
        std::make_unique<ControlState>(std::move(ctl_rx), std::move(out_tx), std::move(info_tx), protos,
                                       std::vector<std::uint8_t>{}, std::chrono::hours(1), time);
    state->seed_growth_random(1);
    lay_zoned_block(*state, *protos, n, profiler);
    state->handle_control_msg(SimControlMsg::SetTimeScale{kScale}, profiler);

    constexpr std::uint64_t kTicksPerMinute = 60'000 / 200;
    const auto tick = [&] { return state->clock().tick_count(); };
    const auto city_tax = [&] {
        std::uint64_t tax = 0;
        for (const auto& [t, b] : state->buildings().map())
            if (t == b->anchor) tax += b->econ_proto->property_tax;
        return tax;
    };

    Changes changes;
    std::unordered_map<TilePos, Return> abandoned_here; // the last building demolished by abandonment
    std::unordered_map<TilePos, std::string> standing;  // the zoned building standing at an anchor
    std::unordered_map<TilePos, std::uint64_t> grown_at;
    std::unordered_map<TilePos, std::string> why_abandoning;
    std::map<std::string, CycleKind> cycles;           // "proto: shortfall"
    std::unordered_map<RecheckKey, bool> last_verdict; // whether the key's last recheck grew
    std::uint64_t same_nothing_verdicts = 0;
    bool recording = false;
    const char* explain_env = std::getenv("QUARVANE_SETTLE_EXPLAIN");
    int explain = explain_env ? std::atoi(explain_env) : 0;
    std::uint64_t demolitions_seen = 0;

    // The explained buildings: how many connections they hold, printed as it changes.
    std::unordered_map<TilePos, std::size_t> watched;
    const auto watch = [&] {
        for (auto& [anchor, count] : watched) {
            auto it = state->buildings().map().find(anchor);
            std::size_t now = 0;
            if (it != state->buildings().map().end())
                for (const BldgMarketState& s : it->second->market_states)
                    now += s.demand_connections.size() + s.supply_connections.size();
            if (now != count)
                fmt::print("  tick {}: {},{} holds {} connections\n", tick(), anchor.x, anchor.y, now);
            count = now;
        }
    };
    // Reads what one step sent: the buildings placed and taken out and the abandonment states.
    const auto drain = [&] {
        std::optional<RecheckKey> popped;
        while (auto m = info_rx.try_recv()) {
            if (const auto* q = std::get_if<InfoUpdate::RecheckQueue>(&m->value); q && !q->queued)
                popped = RecheckKey{q->tile, q->footprint};
        }
        if (popped && recording) {
            const bool grew = profiler.last_changed();
            auto [it, fresh] = last_verdict.try_emplace(*popped, grew);
            if (!fresh) {
                if (!grew && !it->second) ++same_nothing_verdicts;
                it->second = grew;
            }
        }
        const std::uint64_t demolished = state->counters().demolished_by_abandon;
        const bool by_abandon = demolished != demolitions_seen;
        demolitions_seen = demolished;
        std::vector<SimOutputMsg> msgs;
        while (auto m = out_rx.try_recv())
            msgs.push_back(std::move(*m));
        for (const SimOutputMsg& m : msgs) {
            if (const auto* a = std::get_if<SimOutputMsg::AbandonState>(&m.value)) {
                digest.add(tick());
                digest.add((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a->anchor.x)) << 32) |
                           static_cast<std::uint32_t>(a->anchor.y));
                digest.add(a->abandoning ? 1 : 2);
            } else if (const auto* p = std::get_if<SimOutputMsg::PlaceBuilding>(&m.value)) {
                digest.add(tick());
                digest.add((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p->anchor.x)) << 32) |
                           static_cast<std::uint32_t>(p->anchor.y));
                digest.add(p->proto->id);
            }
        }
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            if (const auto* a = std::get_if<SimOutputMsg::AbandonState>(&msgs[i].value)) {
                // A demolition ends the abandonment just before the building is taken out.
                const bool then_demolished =
                    !a->abandoning && i + 1 < msgs.size() &&
                    std::holds_alternative<SimOutputMsg::PlaceBuilding>(msgs[i + 1].value) &&
                    std::get<SimOutputMsg::PlaceBuilding>(msgs[i + 1].value).anchor == a->anchor;
                if (then_demolished || !recording) continue;
                if (a->abandoning) {
                    ++changes.abandon_started;
                    auto it = state->buildings().map().find(a->anchor);
                    if (it != state->buildings().map().end()) {
                        why_abandoning[a->anchor] = shortfall(*it->second, names, *state);
                        if (explain > 0 && !abandoned_here.contains(a->anchor) &&
                            grown_at.contains(a->anchor) && grown_at[a->anchor] == tick()) {
                            --explain;
                            explain_shortfall(*state, *it->second, names);
                            watched.emplace(a->anchor, 0);
                        }
                    }
                } else {
                    ++changes.abandon_stopped;
                    why_abandoning.erase(a->anchor);
                }
                continue;
            }
            const auto* p = std::get_if<SimOutputMsg::PlaceBuilding>(&msgs[i].value);
            if (p == nullptr) continue;
            if (p->proto->name == kNothingProto) {
                auto s = standing.find(p->anchor);
                if (s == standing.end()) continue;
                // Only the abandonment's own demolition counts; others are replacements.
                if (by_abandon && why_abandoning.contains(p->anchor)) {
                    if (recording) ++changes.demolished_by_abandon;
                    abandoned_here[p->anchor] = Return{s->second, grown_at[p->anchor]};
                    if (recording && grown_at.contains(p->anchor)) {
                        cycles[s->second + ": " + why_abandoning[p->anchor]].lifetimes_s.push_back(
                            static_cast<double>(tick() - grown_at[p->anchor]) * 0.2);
                    }
                }
                why_abandoning.erase(p->anchor);
                standing.erase(s);
                continue;
            }
            if (!p->sim_placed) continue;
            const bool replacing = standing.contains(p->anchor);
            standing[p->anchor] = p->proto->name;
            const std::uint64_t previous_growth = grown_at.contains(p->anchor) ? grown_at[p->anchor] : 0;
            grown_at[p->anchor] = tick();
            if (!recording) continue;
            auto back = abandoned_here.find(p->anchor);
            if (back != abandoned_here.end()) {
                if (back->second.proto == p->proto->name) {
                    ++changes.regrown_same;
                    // The period: from one growth of this building here to the next.
                    if (previous_growth != 0) {
                        auto& kind = cycles[p->proto->name + ": period"];
                        kind.periods_s.push_back(static_cast<double>(tick() - previous_growth) * 0.2);
                        ++kind.places[fmt::format("{},{}", p->anchor.x, p->anchor.y)];
                    }
                } else {
                    ++changes.grown_other_after_abandon;
                }
                abandoned_here.erase(back);
            } else if (replacing) {
                ++changes.replaced;
            } else {
                ++changes.grown_empty;
            }
        }
    };

    // Runs the loop to `end_tick`, skipping its waits.
    const auto run_to = [&](std::uint64_t end_tick) {
        while (tick() < end_tick) {
            const bool worked = state->step(time.now(), profiler);
            drain();
            watch();
            if (frozen) time.skip(step_time);
            if (worked) continue;
            const Duration next = state->time_to_next_timer();
            const Duration to_end = state->clock().ticks_to_duration(end_tick);
            time.skip(scaled_to_real(std::min(next, to_end), kScale));
        }
    };

    const double grow_cpu0 = total_cpu_seconds();
    for (int m = 0; m < grow_minutes; ++m) {
        run_to(tick() + kTicksPerMinute);
        fmt::print(stderr, "{}x{} growing, minute {}: buildings {} tax {} cpu {:.1f}s\n", n, n, m + 1,
                   state->buildings().map().size(), city_tax(), total_cpu_seconds() - grow_cpu0);
    }

    recording = true;
    profiler.measuring = true;
    const LoopCounters& c = state->counters();
    profiler.counters = &c;
    const std::uint64_t rechecks0 = c.rechecks, summary0 = c.summary_surveys, full0 = c.full_surveys,
                        bursts0 = c.bursts, skipped0 = c.restores_skipped;
    const double cpu0 = total_cpu_seconds();
    const std::uint64_t tax0 = city_tax();
    run_to(tick() + kTicksPerMinute * static_cast<std::uint64_t>(settle_minutes));
    const double cpu = total_cpu_seconds() - cpu0;
    const double minutes = settle_minutes;
    const double game_s = minutes * 60;

    fmt::print("{}x{}: {} game minutes after {} of growth; tax {} -> {}\n", n, n, settle_minutes,
               grow_minutes, tax0, city_tax());
    if (frozen) fmt::print("digest of every placement and abandonment: {:016x}\n", digest.value);
    fmt::print("changes per game minute: grown on empty land {:.1f}, regrown (same kind where one was "
               "demolished by abandonment) {:.1f}, another kind grown there {:.1f}, replacing a standing "
               "building {:.1f}, abandonment started {:.1f}, stopped {:.1f}, demolished by abandonment "
               "{:.1f}\n",
               changes.grown_empty / minutes, changes.regrown_same / minutes,
               changes.grown_other_after_abandon / minutes, changes.replaced / minutes,
               changes.abandon_started / minutes, changes.abandon_stopped / minutes,
               changes.demolished_by_abandon / minutes);
    const Buckets& b = profiler.buckets;
    const double rechecks = static_cast<double>(c.rechecks - rechecks0);
    fmt::print("per game minute: rechecks {:.0f} (grew {:.1f}), bursts {:.1f}, summary surveys {:.0f}, full "
               "surveys {:.1f}\n",
               rechecks / minutes, b.rechecks_grew / minutes, (c.bursts - bursts0) / minutes,
               (c.summary_surveys - summary0) / minutes, (c.full_surveys - full0) / minutes);
    fmt::print("rechecks that grew nothing: {:.1f} % ({:.1f} % of all found nothing, as the same key's "
               "recheck before)\n",
               100.0 * static_cast<double>(b.rechecks_nothing) / std::max(1.0, rechecks),
               100.0 * static_cast<double>(same_nothing_verdicts) / std::max(1.0, rechecks));
    fmt::print("simulation CPU {:.2f} s per game minute = {:.3f} CPU s per s at time scale {}\n",
               cpu / minutes, cpu / game_s * kScale, kScale);
    // What a player who leaves the game running pays, and what they see change.
    const double idle_cost = cpu / game_s * kScale;
    fmt::print("idle cost after growth: {:.3f} CPU s per s at time scale {} (target at most 0.05: {})\n",
               idle_cost, kScale, idle_cost <= 0.05 ? "met" : "missed");
    const std::uint64_t state_changes =
        changes.grown_empty + changes.regrown_same + changes.grown_other_after_abandon + changes.replaced +
        changes.abandon_started + changes.abandon_stopped + changes.demolished_by_abandon;
    fmt::print("buildings changing state per game minute once settled: {:.1f}, of them regrown where one of "
               "the same kind was demolished by abandonment {:.1f} (target: none from a cycle: {})\n",
               state_changes / minutes, changes.regrown_same / minutes,
               changes.regrown_same == 0 ? "met" : "missed");
    const auto share = [&](double s) { return 100.0 * s / cpu; };
    fmt::print("CPU shares: rechecks that grew nothing {:.1f} %, rechecks that grew {:.1f} %, bursts {:.1f} "
               "%, abandonment timers that demolished {:.1f} %, that did not {:.1f} %, constructions {:.1f} "
               "%, the rest of the loop {:.1f} %\n",
               share(b.recheck_nothing), share(b.recheck_grew), share(b.burst), share(b.abandon_demolished),
               share(b.abandon_other), share(b.construction),
               share(cpu - b.recheck_nothing - b.recheck_grew - b.burst - b.abandon_demolished -
                     b.abandon_other - b.construction));
    fmt::print("restore attempts left out as repeats of a failed one on an unchanged city: {:.1f} per game "
               "minute\n",
               (c.restores_skipped - skipped0) / minutes);
    fmt::print("of the rechecks that grew nothing, restore attempts of an abandoning building (full survey): "
               "{:.1f} per game minute, {:.1f} % of the CPU\n",
               b.restore_surveys / minutes, share(b.restore));
    fmt::print("buildings demolished by abandonment, by what was short when their abandonment started "
               "(count, median life from growth):\n");
    std::vector<std::pair<std::string, const CycleKind*>> sorted;
    for (const auto& [key, kind] : cycles)
        sorted.emplace_back(key, &kind);
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
        return x.second->lifetimes_s.size() + x.second->periods_s.size() >
               y.second->lifetimes_s.size() + y.second->periods_s.size();
    });
    for (const auto& [key, kind] : sorted) {
        if (!kind->lifetimes_s.empty())
            fmt::print("  {}: {} demolished, median life {:.0f} s\n", key, kind->lifetimes_s.size(),
                       median(kind->lifetimes_s));
        if (!kind->periods_s.empty())
            fmt::print(
                "  {}: regrown {} times at {} places, median period {:.0f} s (min {:.0f}, max {:.0f})\n", key,
                kind->periods_s.size(), kind->places.size(), median(kind->periods_s),
                *std::min_element(kind->periods_s.begin(), kind->periods_s.end()),
                *std::max_element(kind->periods_s.begin(), kind->periods_s.end()));
    }
    return 0;
}

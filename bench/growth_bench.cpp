// Zone growth on a zoned block with a road grid, utilities and the starter building, at time scale 10,
// until no recheck, burst or construction is pending, or until the city's property tax stops rising:
// wall time to the last rise of the tax, rechecks per second, surveys per recheck, peak queue length, and
// the simulation thread's CPU time per second over five seconds afterwards, with the rechecks, bursts,
// surveys, growths and abandonment demolitions of those seconds.
// Prints the cost of the 192x192 block against the 96x96 block (4x the area; target at most 5x), and for
// each block the idle cost (target at most 0.05 CPU s per s) and the buildings that change state per game
// minute once it is left alone (target: none, as a settled city has no cycle of growth and demolition).

#include "core/protos/load_protos.h"
#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"

#include "bench/zoned_block.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <time.h>

using namespace quarvane;
using namespace quarvane::sim;
using namespace std::chrono_literals;

namespace {

std::map<int, double> g_wall_seconds;
std::map<int, double> g_cpu_seconds; // the simulation's own work, without the waits for due timers
// The same to the moment the city's tax first reached 99 % of its final value: the churn of a congested
// city raises its tax by a few buildings long after it has grown, and when the last of those rises
// comes is a matter of chance.
std::map<int, double> g_wall_99_seconds;
std::map<int, double> g_cpu_99_seconds;
std::map<int, bool> g_grew_out;
// Left alone after growth: the simulation's CPU time per second at time scale 10, and the buildings
// that change state per game minute; whether a gap between due timers was found before measuring.
struct Idle {
    double cpu_s_per_s = 0;
    double state_changes_per_game_minute = 0;
    bool quiet = false;
};
std::map<int, Idle> g_idle;

// QUARVANE_GROWTH_LIMIT_S shortens the run while profiling. The measured run stops only at 30 minutes,
// so that a ratio is taken from runs that ended; one that did not is flagged.
std::chrono::seconds limit_seconds() {
    const char* v = std::getenv("QUARVANE_GROWTH_LIMIT_S");
    return v ? std::chrono::seconds(std::atoi(v)) : std::chrono::seconds(1800);
}

double thread_cpu_seconds(pthread_t t) {
    clockid_t id;
    pthread_getcpuclockid(t, &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_GrowBlock(benchmark::State& bench) {
    // QUARVANE_GROWTH_SIZE replaces the block's side, for quick runs on a smaller city.
    const char* size_env = std::getenv("QUARVANE_GROWTH_SIZE");
    const int n = size_env ? std::max(16, std::atoi(size_env)) : static_cast<int>(bench.range(0));
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    for (auto _ : bench) {
        auto [ctl_tx_, ctl_rx] = make_channel<SimControlMsg>();
        std::optional<Sender<SimControlMsg>> ctl_tx(std::move(ctl_tx_));
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        std::atomic<bool> draining{true};
        // Buildings placed, demolished, or starting or ending their abandonment, as the front state hears.
        std::atomic<std::uint64_t> state_changes{0};
        std::thread drain([&, out = std::move(out_rx), info = std::move(info_rx)]() mutable {
            while (draining) {
                while (true) {
                    auto m = out.try_recv();
                    if (m && (std::holds_alternative<SimOutputMsg::PlaceBuilding>(m->value) ||
                              std::holds_alternative<SimOutputMsg::AbandonState>(m->value)))
                        ++state_changes;
                    if (!m && !info.try_recv()) break;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        SteadyTimeSource time;
        NoopProfiler profiler;
        auto state = std::make_unique<ControlState>(std::move(ctl_rx), std::move(out_tx), std::move(info_tx),
                                                    protos, std::vector<std::uint8_t>{}, 1h, time);
        state->seed_growth_random(1);
        lay_zoned_block(*state, *protos, n, profiler);
        state->handle_control_msg(SimControlMsg::SetTimeScale{10}, profiler);

        const auto start = std::chrono::steady_clock::now();
        const auto limit = start + limit_seconds();
        const char* progress_env = std::getenv("QUARVANE_GROWTH_PROGRESS"); // seconds between lines
        const bool progress = progress_env != nullptr;
        const auto every =
            std::chrono::milliseconds(progress ? std::max(100, std::atoi(progress_env) * 1000) : 0);
        auto next_report = start + every;
        // One pass of the loop's work, as the loop does it after a wait; returns whether a recheck or
        // burst was done.
        const auto drive = [&] { return state->step(time.now(), profiler); };
        // Growth is over when the city's property tax rose for the last time: the run stops when nothing
        // is pending but abandonments, or when the tax has not risen for 20 s, since on congested roads
        // buildings that grew but could not connect abandon, are demolished and grow again for as long as
        // the city runs. Both sizes are timed to their last rise, so that a city that settles is not
        // charged for the rechecks that find nothing to grow after it, and one that does not is not spared
        // them.
        const auto city_tax = [&] {
            std::uint64_t tax = 0;
            for (const auto& [t, b] : state->buildings().map())
                if (t == b->anchor) tax += b->econ_proto->property_tax;
            return tax;
        };
        // Where growth stood at a moment: the end of the measured run is one of these.
        struct Mark {
            std::chrono::steady_clock::time_point at;
            double cpu = 0;
            std::uint64_t rechecks = 0, summary_surveys = 0, full_surveys = 0, grown = 0;
        };
        const auto mark = [&] {
            const LoopCounters& c = state->counters();
            return Mark{std::chrono::steady_clock::now(),
                        thread_cpu_seconds(pthread_self()),
                        c.rechecks,
                        c.summary_surveys,
                        c.full_surveys,
                        c.grown};
        };
        const Mark begin = mark();
        std::uint64_t peak_tax = 0;
        Mark peak = begin;
        std::vector<std::pair<std::uint64_t, Mark>> rises; // each new peak of the tax, when it came
        std::optional<Mark> end;
        std::optional<Mark> settled; // when nothing but abandonments was left pending
        auto next_tax_check = begin.at;
        while (std::chrono::steady_clock::now() < limit) {
            if (const auto now = std::chrono::steady_clock::now(); now >= next_tax_check) {
                next_tax_check = now + 250ms;
                if (const std::uint64_t tax = city_tax(); tax > peak_tax) {
                    peak_tax = tax;
                    peak = mark();
                    rises.emplace_back(tax, peak);
                } else if (now - peak.at >= 20s) {
                    end = peak;
                    break;
                }
            }
            if (progress && std::chrono::steady_clock::now() >= next_report) {
                next_report += every;
                const LoopCounters& c = state->counters();
                fmt::print(stderr,
                           "{}x{} {:.1f}s: rechecks {} surveys {} grown {} bursts {} queue {} buildings {} "
                           "building {} tax {}\n",
                           n, n,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                           c.rechecks.load(), c.summary_surveys.load(), c.grown.load(), c.bursts.load(),
                           ControlStateAccess::recheck_queue(*state).size(), state->buildings().map().size(),
                           state->timers().construction_count(), city_tax());
            }
            if (drive()) continue;
            if (state->timers().construction_count() == 0) {
                settled = mark();
                if (const std::uint64_t tax = city_tax(); tax > peak_tax) {
                    peak_tax = tax;
                    peak = *settled;
                    rises.emplace_back(tax, peak);
                }
                end = peak;
                break;
            }
            const Duration wait = std::min<Duration>(state->time_to_next_timer() / 10, 50ms);
            std::this_thread::sleep_for(wait);
        }
        const bool grew_out = end.has_value();
        if (!grew_out) end = mark();
        const double wall = std::chrono::duration<double>(end->at - begin.at).count();
        const double growth_cpu = end->cpu - begin.cpu;
        Mark at_99 = *end;
        for (const auto& [tax, m] : rises) {
            if (tax * 100 >= peak_tax * 99) {
                at_99 = m;
                break;
            }
        }
        const double wall_99 = std::chrono::duration<double>(at_99.at - begin.at).count();
        const LoopCounters& c = state->counters();
        if (std::getenv("QUARVANE_GROWTH_DUMP")) {
            const auto room = RoomIndex(state->buildings().map(), protos->market_names).total();
            for (std::size_t i = 0; i < room.size(); ++i)
                fmt::print(stderr, "room {}: supply {} demand {}\n", protos->market_names.name(i),
                           room[i].supply_offered, room[i].demand_offered);
            for (const auto& [t, b] : state->buildings().map()) {
                if (t != b->anchor ||
                    (!b->proto->zone && b->proto->name.find("trading") == std::string::npos))
                    continue;
                std::string line = fmt::format("{} at {},{}:", b->proto->name, t.x, t.y);
                for (std::size_t i = 0; i < b->market_states.size(); ++i)
                    line += fmt::format(" [{} d{} s{}]", i, b->market_states[i].demand_met,
                                        b->market_states[i].supply_given);
                fmt::print(stderr, "{}{}\n", line, b->abandoning() ? " abandoning" : "");
            }
        }

        // Idle afterwards: the real loop at time scale 10. The abandon-and-regrow cycles go on, so first
        // wait (up to a minute) for a gap of 1.2 s between due timers with nothing else pending.
        bool quiet = false;
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < until;) {
            if (drive()) continue;
            const Duration next = state->time_to_next_timer() / 10;
            if (state->timers().construction_count() == 0 && next >= 1200ms) {
                quiet = true;
                break;
            }
            std::this_thread::sleep_for(std::min<Duration>(next, 50ms));
        }
        ControlState* raw = state.get();
        std::thread sim([raw, &profiler] { raw->run(profiler); });
        std::this_thread::sleep_for(100ms);
        // Five seconds of the real loop, as figures per second: a city whose buildings keep growing,
        // abandoning and being demolished shows that churn here, and what its rechecks cost.
        constexpr double kIdleSeconds = 5;
        const double cpu0 = thread_cpu_seconds(sim.native_handle());
        const std::uint64_t passes0 = c.passes, rechecks0 = c.rechecks, abandons0 = c.demolished_by_abandon,
                            grown0 = c.grown, bursts0 = c.bursts, summary0 = c.summary_surveys,
                            full0 = c.full_surveys, changes0 = state_changes;
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        const double idle_cpu = (thread_cpu_seconds(sim.native_handle()) - cpu0) / kIdleSeconds;
        // At time scale 10 a second is ten game seconds.
        const double idle_changes_per_game_minute =
            static_cast<double>(state_changes - changes0) / (kIdleSeconds * 10 / 60);
        const auto per_second = [&](std::uint64_t now, std::uint64_t before) {
            return static_cast<double>(now - before) / kIdleSeconds;
        };
        bench.counters["idle_rechecks_per_s"] = per_second(c.rechecks, rechecks0);
        bench.counters["idle_bursts_per_s"] = per_second(c.bursts, bursts0);
        bench.counters["idle_grown_per_s"] = per_second(c.grown, grown0);
        bench.counters["idle_abandon_demolitions_per_s"] = per_second(c.demolished_by_abandon, abandons0);
        bench.counters["idle_summary_surveys_per_s"] = per_second(c.summary_surveys, summary0);
        bench.counters["idle_full_surveys_per_s"] = per_second(c.full_surveys, full0);
        if (progress) {
            fmt::print(
                stderr,
                "{}x{} idle seconds{}: cpu {:.3f}s/s passes {} rechecks {} bursts {} abandons {} grown "
                "{}\n",
                n, n, quiet ? "" : " (no quiet second found)", idle_cpu, c.passes - passes0,
                c.rechecks - rechecks0, c.bursts - bursts0, c.demolished_by_abandon - abandons0,
                c.grown - grown0);
        }
        ctl_tx.reset();
        sim.join();

        bench.SetIterationTime(wall);
        bench.counters["wall_s"] = wall;
        bench.counters["growth_cpu_s"] = growth_cpu;
        const auto rechecks = static_cast<double>(end->rechecks);
        bench.counters["rechecks"] = rechecks;
        bench.counters["rechecks_per_s"] = rechecks / wall;
        bench.counters["surveys_per_recheck"] =
            rechecks == 0 ? 0.0 : static_cast<double>(end->summary_surveys) / rechecks;
        bench.counters["full_surveys"] = static_cast<double>(end->full_surveys);
        bench.counters["grown"] = static_cast<double>(end->grown);
        bench.counters["peak_queue"] = static_cast<double>(c.peak_recheck_queue);
        bench.counters["idle_cpu_s_per_s"] = idle_cpu;
        bench.counters["idle_state_changes_per_game_minute"] = idle_changes_per_game_minute;
        bench.counters["idle_quiet"] = quiet ? 1 : 0;
        bench.counters["settled_s"] =
            settled ? std::chrono::duration<double>(settled->at - begin.at).count() : 0.0;
        bench.counters["city_tax"] = static_cast<double>(peak_tax);
        if (!grew_out) bench.SetLabel("still growing at the time limit");
        bench.counters["wall_99_s"] = wall_99;
        g_wall_seconds[n] = wall;
        g_cpu_seconds[n] = growth_cpu;
        g_wall_99_seconds[n] = wall_99;
        g_cpu_99_seconds[n] = at_99.cpu - begin.cpu;
        g_grew_out[n] = grew_out;
        g_idle[n] = Idle{idle_cpu, idle_changes_per_game_minute, quiet};
        state.reset();
        draining = false;
        drain.join();
    }
}

BENCHMARK(BM_GrowBlock)->Arg(96)->Arg(192)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [n, idle] : g_idle) {
        fmt::print("{}x{} left alone after growth: {:.3f} CPU s per s at time scale 10 (target at most 0.05: "
                   "{}), {:.1f} buildings changing state per game minute (target: none from a cycle: {}){}\n",
                   n, n, idle.cpu_s_per_s, idle.cpu_s_per_s <= 0.05 ? "met" : "missed",
                   idle.state_changes_per_game_minute,
                   idle.state_changes_per_game_minute == 0 ? "met" : "missed",
                   idle.quiet ? "" : " (no quiet gap between timers was found first)");
    }
    if (g_wall_seconds.contains(96) && g_wall_seconds.contains(192)) {
        fmt::print(
            "192x192 / 96x96 wall time: {:.2f}x, simulation CPU: {:.2f}x (4x the area; target at most 5x)\n",
            g_wall_seconds[192] / g_wall_seconds[96], g_cpu_seconds[192] / g_cpu_seconds[96]);
        fmt::print("to 99 % of the final tax: wall time {:.2f}x, simulation CPU {:.2f}x\n",
                   g_wall_99_seconds[192] / g_wall_99_seconds[96],
                   g_cpu_99_seconds[192] / g_cpu_99_seconds[96]);
        if (!g_grew_out[96] || !g_grew_out[192])
            fmt::print("(a run was still growing at its time limit: the ratio understates the cost)\n");
    }
    return 0;
}

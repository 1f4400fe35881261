// Market surveys on a city grown the same way every run: the zoned block of growth_bench (roads
// every 8th row and column, conduits, providers, the trading post) grown on a simulated clock until
// QUARVANE_SURVEY_GROWN buildings (600 by default) have grown, then full and summary-only surveys
// of both market types from a grid of lots (a shop, a factory and a cottage over every 5th tile of
// the block and its margin). Reports milliseconds per survey call (both market types) and, for the
// full survey, the nodes and reached tiles per search. Growth itself follows the real clock in
// growth_bench; here nothing depends on the machine's speed but the timings.

#include "core/protos/load_protos.h"
#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"

#include "bench/zoned_block.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace quarvane;
using namespace quarvane::sim;
using namespace std::chrono_literals;

namespace {

constexpr int kSide = 96;

class SteppedTime final : public TimeSource {
public:
    Instant now() override { return now_; }
    void advance(Duration d) { now_ += d; }

private:
    Instant now_{std::chrono::hours(1)};
};

struct GrownCity {
    std::shared_ptr<const AllProtos> protos;
    std::optional<Sender<SimControlMsg>> control;
    std::optional<Receiver<SimOutputMsg>> output;
    std::optional<Receiver<InfoUpdate>> info;
    SteppedTime time;
    NoopProfiler profiler;
    std::unique_ptr<ControlState> state;
    std::vector<PlacedLot> lots;

    GrownCity() {
        protos = std::make_shared<const AllProtos>(load_protos(
            (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        control.emplace(std::move(ctl_tx));
        output.emplace(std::move(out_rx));
        info.emplace(std::move(info_rx));
        state = std::make_unique<ControlState>(std::move(ctl_rx), std::move(out_tx), std::move(info_tx),
                                               protos, std::vector<std::uint8_t>{}, 1h, time);
        state->seed_growth_random(1);
        build();
        grow();
        for (const char* name : {"commercial/corner-shop.bldg.json", "industrial/factory.bldg.json",
                                 "residential/cottage.bldg.json"}) {
            const auto proto = protos->find(name);
            for (int y = -4; y < kSide + 4; y += 5)
                for (int x = -4; x < kSide + 4; x += 5)
                    lots.push_back(PlacedLot{proto->transit_proto, TilePos{x, y},
                                             static_cast<std::uint8_t>((x + y) & 3)});
        }
    }

    void send(SimControlMsg msg) { state->handle_control_msg(std::move(msg), profiler); }

    void build() {
        lay_zoned_block(*state, *protos, kSide, profiler);
        send(SimControlMsg::SetTimeScale{10});
    }

    // The loop's passes, with the clock moved on by the work instead of by the machine.
    void grow() {
        const char* env = std::getenv("QUARVANE_SURVEY_GROWN");
        const std::uint64_t target = env != nullptr ? std::strtoull(env, nullptr, 10) : 600;
        const LoopCounters& c = state->counters();
        while (c.grown < target) {
            if (state->step(time.now(), profiler)) {
                time.advance(1ms);
            } else if (state->timers().construction_count() == 0) {
                break;
            } else {
                time.advance(std::max<Duration>(state->time_to_next_timer() / 10, 1ms));
            }
            while (output->try_recv() || info->try_recv()) {
            }
        }
    }
};

GrownCity& city() {
    static GrownCity c;
    return c;
}

void BM_FullSurvey(benchmark::State& bench) {
    GrownCity& c = city();
    size_t i = 0;
    double nodes = 0, tiles = 0, searches = 0;
    for (auto _ : bench) {
        const FullSurveys s =
            ControlStateAccess::full_surveys_of(*c.state, c.lots[i++ % c.lots.size()], c.profiler);
        for (const auto& e : s.explored) {
            nodes += static_cast<double>(e->node_count());
            tiles += static_cast<double>(e->size());
            ++searches;
        }
        benchmark::DoNotOptimize(s.totals.data());
    }
    bench.counters["buildings"] = static_cast<double>(c.state->buildings().map().size());
    bench.counters["nodes/search"] = nodes / searches;
    bench.counters["tiles/search"] = tiles / searches;
}

void BM_SummarySurvey(benchmark::State& bench) {
    GrownCity& c = city();
    BudgetOnlyScratch scratch;
    size_t i = 0;
    for (auto _ : bench) {
        const SurveyTotals t = get_summative_surveys(ControlStateAccess::survey_world(*c.state), scratch,
                                                     c.lots[i++ % c.lots.size()]);
        benchmark::DoNotOptimize(t.data());
    }
}

BENCHMARK(BM_FullSurvey)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SummarySurvey)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();

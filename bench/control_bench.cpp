// The game's per-frame step with nothing waiting, on a city of 20,000 simulation-placed buildings
// against one of 100. Target: the large city's step within 2x the small one's, measured in the same
// run. Also the three tile queries asked every frame for the same tile once answered: targets no
// message sent and no allocation. The game runs on the repository's prototypes behind a stand-in
// simulation thread that only counts the messages it receives, so nothing arrives while the step is
// measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/control_ui.h"
#include "core/base/thread.h"
#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/protos/load_protos.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"
#include "quarvane/flat/control.h"

#include "count_allocations.h"
#include "ratio_reporter.h"

using bench_support::g_allocations;

namespace quarvane::game_control {
namespace {

// The query benchmark's findings, printed with the verdicts.
double g_query_allocs = -1;
// Both values stay at -1 unless BM_QueriesSameTile runs, and main prints the query verdict only
// when g_query_allocs is 0 or more.
double g_query_messages = -1;

// A game whose simulation stand-in hands its output sender to the city builder.
struct City {
    explicit City(int buildings) : ui(bench_support::make_control_ui()) {
        // A local copy of the shared pointer, so the lambda captures the pointer and not this.
        auto outputs = this->outputs;
        auto [count_tx, count_rx] = make_channel<std::uint64_t>();
        counts.emplace(std::move(count_rx));
        auto count_sender = std::make_shared<Sender<std::uint64_t>>(std::move(count_tx));
        StartOptions options;
        options.base_path = std::string(QUARVANE_SOURCE_DIR) + "/assets";
        options.pref_dir = "/nonexistent";
        options.play_sound = [](const char*) {};
        options.launch_sim = [outputs, count_sender](
                                 const std::filesystem::path& dir, std::vector<std::uint8_t>,
                                 Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> output,
                                 Sender<sim::InfoUpdate> info, bool main_menu, sim::Duration) {
            auto protos = std::make_shared<const AllProtos>(load_protos(dir.string(), main_menu));
            outputs->emplace(output.clone());
            auto thread = spawn_thread([control = std::move(control), output = std::move(output),
                                        info = std::move(info), counts = count_sender->clone()]() mutable {
                std::uint64_t received = 0;
                while (auto msg = control.recv()) {
                    if (std::holds_alternative<sim::SimControlMsg::DeductCash>(msg->value))
                        (void)counts.send(received);
                    else
                        ++received;
                }
            });
            return std::pair{AllProtosRef(std::move(protos)), std::move(thread)};
        };
        auto started = GameControl::start(std::move(options), *ui);
        if (!started) {
            std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
            std::exit(1);
        }
        game = std::move(*started);
        game->mark_loaded();
        const BldgProtoRef cottage = game->protos()->find("residential/cottage.bldg.json");
        if (!cottage) {
            std::fprintf(stderr, "no cottage prototype\n");
            std::exit(1);
        }
        // Placement runs row by row, 200 tiles wide: 100 buildings fill x 0 to 99 on row 0, and
        // 20,000 fill rows 0 to 99.
        const int side = 200;
        for (int i = 0; i < buildings; ++i) {
            (*outputs)->must_send(
                sim::SimOutputMsg::PlaceBuilding{cottage, TilePos{i % side, i / side}, 0, true, false});
        }
        // One step takes in the placement messages before revenues are read for the counter.
        game->step(*ui);
        placed = game->front().revenues();
    }

    // The number of messages the game has sent so far, markers left out: a marker goes after them and
    // the stand-in answers it with its count.
    std::uint64_t settle() {
        game->front().deduct_cash(0);
        auto count = counts->recv_for(std::chrono::seconds(30));
        if (!count) {
            std::fprintf(stderr, "the stand-in fell silent\n");
            std::exit(1);
        }
        return *count;
    }

    // Shared, so the launch_sim lambda and the City both reach the same sender slot.
    std::shared_ptr<std::optional<Sender<sim::SimOutputMsg>>> outputs =
        std::make_shared<std::optional<Sender<sim::SimOutputMsg>>>();
    std::optional<Receiver<std::uint64_t>> counts;
    std::unique_ptr<UiState> ui;
    std::unique_ptr<GameControl> game;
    std::int64_t placed = 0;
};

void BM_StepIdle(benchmark::State& state) {
    City city(static_cast<int>(state.range(0)));
    // One untimed step before the loop, so the timed steps start from a settled game.
    city.game->step(*city.ui);
    std::uint64_t steps = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        city.game->step(*city.ui);
        ++steps;
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(steps == 0 ? 1 : steps);
    state.counters["revenues"] = static_cast<double>(city.placed);
}
BENCHMARK(BM_StepIdle)->Arg(100)->Arg(20000);

// The three queries of the textual query tool, every frame on the same, answered tile.
void BM_QueriesSameTile(benchmark::State& state) {
    City city(100);
    ::GameControl* handle = to_flat(city.game.get());
    // With City(100), i = 5 lands on {5, 0}, so the queried tile holds a cottage.
    const TilePos tile{5, 0};
    (void)control_query_util_info(handle, tile.x, tile.y);
    (void)control_query_traffic_info(handle, tile.x, tile.y);
    (void)control_query_econ_info(handle, tile.x, tile.y);
    sim::UtilInfo util;
    // The expected checksum comes from these values: 9 here, 8 from the last traffic field and tax
    // 12 give 29 per frame, so 1,000 frames must sum to 29,000.
    util.provide_per_util[UtilId::Power] = sim::ProviderInfo{3, 9};
    sim::EconInfo econ;
    econ.demanding_markets.emplace_back("workforce", 4, 8, true);
    econ.supplying_markets.emplace_back("raw-materials", 1, 2, false);
    econ.tax = 12;
    (*city.outputs)->must_send(sim::SimOutputMsg::QueriedUtilInfo{tile, util});
    (*city.outputs)
        ->must_send(
            sim::SimOutputMsg::QueriedTrafficInfo{tile, sim::TrafficInfo{0.5f, 1, 2, 3, 4, 5, 6, 7, 8}});
    (*city.outputs)->must_send(sim::SimOutputMsg::QueriedEconInfo{tile, econ});
    city.game->step(*city.ui);
    // The count is taken after the first queries and the step, so sent covers only the timed loop.
    const std::uint64_t sent_before = city.settle();
    std::uint64_t frames = 0;
    std::uint64_t checksum = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        const UtilInfoAnswer u = control_query_util_info(handle, tile.x, tile.y);
        const TrafficInfoAnswer t = control_query_traffic_info(handle, tile.x, tile.y);
        const EconInfoAnswer e = control_query_econ_info(handle, tile.x, tile.y);
        checksum += static_cast<std::uint64_t>(u.power_provider_total_capacity) + t.pushcart_traffic + e.tax;
        ++frames;
    }
    const double allocations = static_cast<double>(g_allocations.load() - before);
    const std::uint64_t sent = city.settle() - sent_before;
    state.counters["allocs_per_frame"] = allocations / static_cast<double>(frames == 0 ? 1 : frames);
    state.counters["messages_sent"] = static_cast<double>(sent);
    g_query_allocs = state.counters["allocs_per_frame"];
    g_query_messages = static_cast<double>(sent);
    // A sum other than 29 per frame means at least one answer was missing or different.
    if (checksum != frames * (9 + 8 + 12)) state.SkipWithError("the answers did not arrive");
}
BENCHMARK(BM_QueriesSameTile);

} // namespace
} // namespace quarvane::game_control

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("BM_StepIdle/100");
    const double large = reporter.time("BM_StepIdle/20000");
    if (small > 0 && large > 0) {
        // The verdict reads "met" only for a ratio of 2.0 or less, for example 1.8 ms over 1.0 ms.
        const double ratio = large / small;
        std::printf("control_step idle, 20,000 buildings / 100 buildings: %.2fx (target at most 2x): %s\n",
                    ratio, ratio <= 2.0 ? "met" : "MISSED");
    }
    using quarvane::game_control::g_query_allocs;
    using quarvane::game_control::g_query_messages;
    if (g_query_allocs >= 0) {
        std::printf("control_query_* on the same tile: %.3f allocations per frame, %.0f messages (target 0 "
                    "and 0): %s\n",
                    g_query_allocs, g_query_messages,
                    g_query_allocs == 0 && g_query_messages == 0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

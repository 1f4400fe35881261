// The wire codec against the codec's own buffered value of the same texts: the whole world sent to a
// joining player, a large reachability answer and a stream of small control frames. Each ratio is
// taken against a baseline of the same run.
#include "core/base/json/codec.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/game_msg.h"

#include "ratio_reporter.h"
#include "tests/saves/city_fixture.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quarvane;
using namespace quarvane::multiplayer;

// The text is built once, on first call, and kept for the whole run. Every world benchmark and
// main share this one copy, so growing and encoding the city is never timed.
const std::string& world_text() {
    static const std::string text = encode_game_msg_to_client(GameMsgToClient::InitialFront{
        std::make_unique<front_state::FrontData>(saves::testing::grown_city(20000, true))});
    return text;
}

const std::string& reachable_text() {
    // A fixed seed gives the same text on every run. Tile i sits at (i % 100 - 50, i / 100 - 25),
    // so x spans -50..49 and y spans -25..24. For example, i = 123 gives (-27, -24).
    static const std::string text = [] {
        std::mt19937 rng(5);
        sim::ReachableTiles tiles;
        for (int i = 0; i < 5000; ++i)
            tiles.tile_modes.emplace_back(TilePos{i % 100 - 50, i / 100 - 25},
                                          static_cast<TransitMode>(rng() % kTransitModeCount));
        return encode_game_msg_to_client(GameMsgToClient::SimUpdate{
            SimUpdateMsg::QueriedReachable{{3, 4}, SurveyMarketType::Passenger, tiles}});
    }();
    return text;
}

const std::vector<std::string>& control_frames() {
    // Seed 9 makes the same 100000 frames on every run, with each coordinate in -1000..999.
    static const std::vector<std::string> frames = [] {
        std::mt19937 rng(9);
        std::vector<std::string> out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const TilePos t{static_cast<std::int32_t>(rng() % 2000) - 1000,
                            static_cast<std::int32_t>(rng() % 2000) - 1000};
            // The switch on i % 5 picks the kind of message. When i % 5 is 4, the default case
            // keeps this DemolishBuilding, so each of the five kinds makes 20000 frames.
            ControlEventMsg msg = ControlEventMsg::DemolishBuilding{t};
            switch (i % 5) {
            case 0:
                // The rotation cycles through 0..3 with i.
                msg = ControlEventMsg::PlaceBuilding{"residential/small_house_1.bldg.json", t,
                                                     static_cast<std::uint8_t>(i % 4)};
                break;
            case 1:
                msg = ControlEventMsg::ZoneChange{t, ZoneType::Commercial};
                break;
            case 2:
                msg = ControlEventMsg::PlaceConduit{UtilId::Water, t};
                break;
            case 3:
                msg = ControlEventMsg::Subscribe{sim::SubType::TrafficInfo, t};
                break;
            default:
                break;
            }
            // Each message is encoded once here; the control benchmarks time only its decoding.
            out.push_back(encode_game_msg_to_server(GameMsgToServer::Control{std::move(msg)}));
        }
        return out;
    }();
    return frames;
}

// Baseline for BM_WorldDecode: the same text parsed into the codec's generic value.
void BM_WorldParseValue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(world_text()));
}
void BM_WorldDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto msg = decode_game_msg_to_client(world_text());
        // A failed decode marks the run as errored. The loop still runs, and print_ratio skips
        // that pair.
        if (!msg) state.SkipWithError("world did not decode");
        benchmark::DoNotOptimize(msg);
    }
}
void BM_WorldWriteValue(benchmark::State& state) {
    // The value is parsed once, outside the loop, so only writing it is timed.
    const json::Value value = json::parse(world_text()).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::encode(value));
}
void BM_WorldEncode(benchmark::State& state) {
    // The message is decoded once, before timing, so only encoding is timed.
    const GameMsgToClient msg = std::move(*decode_game_msg_to_client(world_text()));
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_game_msg_to_client(msg));
}

void BM_ReachableParseValue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(reachable_text()));
}
void BM_ReachableDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_game_msg_to_client(reachable_text()));
}
void BM_ReachableDispatch(benchmark::State& state) {
    // The channels are made once and their receivers live for the whole benchmark. A false from
    // dispatch is reported as a closed destination.
    AllProtos protos;
    auto [sim_tx, sim_rx] = make_channel<sim::SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
    auto [event_tx, event_rx] = make_channel<front_state::FrontEvent>();
    for (auto _ : state) {
        if (!dispatch_game_msg_to_client(reachable_text(), protos, sim_tx, info_tx, event_tx))
            state.SkipWithError("destination closed");
        // Receiving from the event channel is part of each timed iteration.
        benchmark::DoNotOptimize(event_rx.try_recv());
    }
}

void BM_ControlParseValue(benchmark::State& state) {
    // One iteration parses all 100000 frames, hence the millisecond unit.
    for (auto _ : state)
        for (const std::string& f : control_frames())
            benchmark::DoNotOptimize(json::parse(f));
}
void BM_ControlDecode(benchmark::State& state) {
    // Decodes the same frames as BM_ControlParseValue, so the two times compare per whole set.
    for (auto _ : state)
        for (const std::string& f : control_frames())
            benchmark::DoNotOptimize(decode_game_msg_to_server(f));
}

// Each unit matches the size of its input: milliseconds for the world and control sets,
// microseconds for the single reachability answer.
BENCHMARK(BM_WorldParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldWriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReachableParseValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReachableDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReachableDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlParseValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlDecode)->Unit(benchmark::kMillisecond);

void print_ratio(const bench_support::RatioReporter& r, const char* what, const char* measured,
                 const char* baseline, double target) {
    // Times come from the reporter by benchmark name. A time of zero or less, as for a
    // filtered-out run, skips the line.
    const double m = r.time(measured), b = r.time(baseline);
    if (m <= 0 || b <= 0) return;
    // The ratio is measured over baseline. With m = 3 and b = 2 it prints 1.50; against a target
    // of 1.5 that is met, so MISSED is not printed.
    fmt::print("{}: {:.2f} (target <= {:.2f}){}\n", what, m / b, target, m / b <= target ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // Printing the sizes also builds all three inputs before any benchmark starts.
    fmt::print("world: {} bytes; reachability answer: {} bytes; {} control frames\n", world_text().size(),
               reachable_text().size(), control_frames().size());
    bench_support::RatioReporter reporter;
    // Exits with 1 when the benchmark run reports failure, before any ratio is printed.
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    print_ratio(reporter, "InitialFront decode / parse into a value", "BM_WorldDecode", "BM_WorldParseValue",
                1.5);
    print_ratio(reporter, "InitialFront encode / write the value", "BM_WorldEncode", "BM_WorldWriteValue",
                1.2);
    print_ratio(reporter, "reachability decode / parse into a value", "BM_ReachableDecode",
                "BM_ReachableParseValue", 1.5);
    print_ratio(reporter, "reachability dispatch / decode", "BM_ReachableDispatch", "BM_ReachableDecode",
                1.1);
    print_ratio(reporter, "control frames decode / parse into values", "BM_ControlDecode",
                "BM_ControlParseValue", 2.0);
    return 0;
}

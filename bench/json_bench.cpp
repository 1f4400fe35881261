// Decoding and encoding a ~5 MB message of tile-keyed maps and records, against nlohmann-json parsing
// the same text into its document and dumping it. Prints our time relative to theirs (target: <= 1).
// Also passes over the same message as unknown fields of a record that keeps one number, the path an
// older reader takes through a newer file.
#include "core/base/json/json.h"
#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using namespace quarvane;

// built_at is empty for about half of the generated buildings, so both the present and the absent
// forms of an optional are exercised.
struct Building {
    TilePos tile;
    std::uint8_t rotation = 0;
    std::string proto;
    std::optional<std::uint64_t> built_at;
    static constexpr auto json_record() {
        return json::record<Building>(
            "Building", json::field("tile", &Building::tile), json::field("rotation", &Building::rotation),
            json::field("proto", &Building::proto), json::field("built_at", &Building::built_at));
    }
};

// Mixes a vector of pairs, a map of sets and unordered maps keyed by tile, so the decoder meets
// every container shape in one message.
struct World {
    std::vector<std::pair<TilePos, ZoneType>> zones;
    std::vector<Building> buildings;
    std::map<UtilId, std::unordered_set<TilePos>> conduits;
    std::unordered_map<TilePos, std::uint32_t> traffic;
    std::unordered_map<TilePos, float> pollution;
    std::int64_t treasury = 0;
    static constexpr auto json_record() {
        return json::record<World>(
            "World", json::field("zones", &World::zones), json::field("buildings", &World::buildings),
            json::field("conduits", &World::conduits), json::field("traffic", &World::traffic),
            json::field("pollution", &World::pollution), json::field("treasury", &World::treasury));
    }
};

// The same message read by a record that knows only the treasury: every other field is passed over.
struct TreasuryOnly {
    // The record name is the same as World's so that the World message decodes into it, with every
    // field but treasury passed over.
    std::int64_t treasury = 0;
    static constexpr auto json_record() {
        return json::record<TreasuryOnly>("World", json::field("treasury", &TreasuryOnly::treasury));
    }
};

const std::string& message() {
    static const std::string text = [] {
        // A fixed seed gives the same message on every run, so ratios from separate runs compare.
        std::mt19937 rng(7);
        World w;
        for (int i = 0; i < 24000; ++i) {
            // x falls in -1000 to 999 and y in 0 to 1999; a draw of 3 for x gives -997. Repeated
            // tiles stay twice in zones and buildings but collapse in the tile-keyed maps and
            // sets.
            const TilePos t{static_cast<std::int32_t>(rng() % 2000) - 1000,
                            static_cast<std::int32_t>(rng() % 2000)};
            w.zones.emplace_back(t, static_cast<ZoneType>(rng() % 3));
            w.buildings.push_back(
                Building{t, static_cast<std::uint8_t>(rng() % 4),
                         fmt::format("buildings/zone_{}/house_{}.bldg.json", rng() % 3, rng() % 50),
                         rng() % 2 ? std::optional<std::uint64_t>(rng()) : std::nullopt});
            w.conduits[static_cast<UtilId>(rng() % 3)].insert(t);
            w.traffic[t] = rng() % 100000;
            w.pollution[t] = static_cast<float>(rng() % 10000) / 37.0f;
        }
        // A fixed value that the skipping benchmark checks after passing over everything else.
        w.treasury = -123456789;
        return json::encode_message(w);
    }();
    return text;
}

void BM_OurDecode(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        auto w = json::decode<World>(text);
        // A failed decode marks the benchmark as skipped but does not stop the loop.
        if (!w) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OurSkipUnknown(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        auto w = json::decode<TreasuryOnly>(text);
        // The decode must still find the treasury after passing over every other field, or the
        // result is reported as an error.
        if (!w || w->treasury != -123456789) state.SkipWithError("skipping decode failed");
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OurEncode(benchmark::State& state) {
    // The message is decoded once outside the loop, so only encoding is timed; bytes are counted
    // against the input message's size.
    const World w = *json::decode<World>(message());
    for (auto _ : state) {
        std::string s = json::encode_message(w);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message().size()));
}

void BM_NlohmannDump(benchmark::State& state) {
    // Parsed once outside the loop, so only dump is timed.
    const auto doc = nlohmann::json::parse(message());
    for (auto _ : state) {
        std::string s = doc.dump();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message().size()));
}

BENCHMARK(BM_OurDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurSkipUnknown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

using bench_support::RatioReporter;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Building the message here keeps its cost out of whichever benchmark runs first.
    fmt::print("message: {} bytes\n", message().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These benchmarks do not use real time, so their names carry no suffix.
    const double decode = reporter.time("BM_OurDecode"), parse = reporter.time("BM_NlohmannParse");
    const double skip = reporter.time("BM_OurSkipUnknown");
    const double encode = reporter.time("BM_OurEncode"), dump = reporter.time("BM_NlohmannDump");
    // Each ratio is printed only when both of its times are present.
    if (parse > 0 && decode > 0) {
        fmt::print("decode into records / nlohmann parse: {:.2f} (target <= 1.00)\n", decode / parse);
    }
    if (parse > 0 && skip > 0)
        fmt::print("pass over unknown fields / nlohmann parse: {:.2f}\n", skip / parse);
    if (dump > 0 && encode > 0)
        fmt::print("encode / nlohmann dump: {:.2f} (target <= 1.00)\n", encode / dump);
    benchmark::Shutdown();
    return 0;
}

// Loading a prototype directory of 2,000 generated definitions, against nlohmann-json parsing the same
// files (reading them included) in the same run. Target: load_protos within 1.5x of that baseline.
#include "core/protos/load_protos.h"
#include "tests/common/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using namespace quarvane;

namespace {

// The generator and both benchmarks' completeness checks all use this count.
constexpr int kDefinitions = 2000;

// Builds a (2n+1) × (2n+1) checkerboard as comma-separated quoted rows, with '1' where row plus
// column is odd and a space elsewhere. For n = 1 it gives " 1 ", "1 1", " 1 ".
std::string grid_rows(int n) {
    std::string rows;
    for (int r = 0; r < 2 * n + 1; ++r) {
        std::string row;
        for (int c = 0; c < 2 * n + 1; ++c)
            row += (r + c) % 2 ? '1' : ' ';
        // Only rows after the first get a leading separator.
        rows += fmt::format("{}\"{}\"", r ? ", " : "", row);
    }
    return rows;
}

// One definition of a plausible size: markets, utilities, an influence, requirements and a two-layer lot.
std::string definition(int i) {
    // n cycles through 1, 2, 3, so footprints run from 1 × 1 to 3 × 3 and each layer's grid has 3,
    // 5 or 7 rows.
    const int n = 1 + i % 3;
    const char* zones[] = {"residential", "commercial", "industrial"};
    // Doubled braces come out as literal JSON braces. Single-braced names are filled from the
    // fmt::arg list, and {grid} fills both transit layers.
    return fmt::format(R"({{
  "footprint": [{n}, {n}],
  "friendly-name": "Generated {i}",
  "zone": "{zone}",
  "construct-time": {ct},
  "cost-to-build": {cost},
  "provides": {{"workforce": {{"min": {a}, "cap": {b}}}}},
  "demands": {{"shopping": {{"min": {c}, "cap": {d}}}, "production": [1, 4]}},
  "util-consume": {{"water": 3, "sewer": 3, "power": 4}},
  "pollution": {{"radius": 4, "strength": 20}},
  "requirements": {{"max-pollution": 50, "min-fire-safety": 10}},
  "transit": {{
    "thru": [
      {{"modes": ["GroundWalk", "GroundPushcart"], "connectivity": [{grid}], "speed_mul": 1.0}},
      {{"modes": ["GroundCar"], "connectivity": [{grid}], "speed_mul": 1.5, "each_tile_limit": 120}}
    ],
    "transfers": []
  }}
}}
)",
                       fmt::arg("n", n), fmt::arg("i", i), fmt::arg("zone", zones[i % 3]),
                       fmt::arg("ct", 20 + i % 50), fmt::arg("cost", i * 10), fmt::arg("a", 2 + i % 7),
                       fmt::arg("b", 9 + i % 7), fmt::arg("c", 1 + i % 5), fmt::arg("d", 6 + i % 5),
                       fmt::arg("grid", grid_rows(n)));
}

// The definitions, written once into a scratch directory that goes at exit.
const fs::path& generated_dir() {
    // Function-local statics are built once, on the first call from either benchmark, so both read
    // the same files and generation is never inside a timed loop. temp is declared first, so it
    // exists before the lambda writes into it.
    static const quarvane::test::TempDir temp;
    static const fs::path dir = [] {
        const fs::path& d = temp.path();
        for (int i = 0; i < kDefinitions; ++i) {
            // Twenty group folders, with 100 definitions each.
            const fs::path sub = d / fmt::format("group-{}", i % 20);
            fs::create_directories(sub);
            // The ".bldg.json" ending is what the nlohmann baseline filters on.
            std::ofstream(sub / fmt::format("b{}.bldg.json", i)) << definition(i);
        }
        // Defines the three markets the definitions name. It is outside the ".bldg.json" pattern,
        // so the baseline skips it, while load_protos must still yield exactly kDefinitions
        // protos.
        std::ofstream(d / "markets.json")
            << R"({"workforce": {"value": 2, "color": [1, 2, 3], "is_freight": false},
"shopping": {"value": 3, "color": [1, 2, 3], "is_freight": false},
"production": {"value": 4, "color": [1, 2, 3], "is_freight": true}})";
        return d;
    }();
    return dir;
}

void BM_LoadProtos(benchmark::State& state) {
    const std::string dir = generated_dir().string();
    for (auto _ : state) {
        auto all = load_protos(dir, false);
        // Any other count means definitions were dropped, and the comparison with the baseline
        // would no longer cover the same work.
        if (all.protos.size() != kDefinitions) state.SkipWithError("not every definition loaded");
        benchmark::DoNotOptimize(all);
    }
    // Items per second then read as definitions per second.
    state.SetItemsProcessed(state.iterations() * kDefinitions);
}

// The same directory walk and file reads, each text parsed into an nlohmann document.
void BM_NlohmannParse(benchmark::State& state) {
    const fs::path dir = generated_dir();
    for (auto _ : state) {
        std::size_t parsed = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto name = entry.path().filename().string();
            // Directories and markets.json are passed over, leaving the same 2,000 texts
            // load_protos reads.
            if (!entry.is_regular_file() || !name.ends_with(".bldg.json")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The whole file is read into a string before parsing, because reading is part of the
            // measured baseline too.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // nlohmann::json::parse throws on malformed text rather than returning an error.
            auto doc = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(doc);
            ++parsed;
        }
        if (parsed != kDefinitions) state.SkipWithError("not every file parsed");
    }
    state.SetItemsProcessed(state.iterations() * kDefinitions);
}

// The reporter below matches these by function name. Both report in milliseconds, so their ratio
// carries no unit.
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProtos)->Unit(benchmark::kMillisecond);

// Prints the ratio of the two runs after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Errored runs are skipped, so a run that failed its count leaves its time at 0 and the ratio
    // goes unprinted. GetAdjustedRealTime is per iteration in the run's unit, and a repeated run
    // overwrites the earlier value.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const double per_iter = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "BM_NlohmannParse") baseline_ = per_iter;
            if (run.run_name.function_name == "BM_LoadProtos") ours_ = per_iter;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Printed after the console table is finished, and only when both times are known.
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (baseline_ > 0 && ours_ > 0) {
            std::printf("load_protos / nlohmann parse: %.2fx (target <= 1.5x)\n", ours_ / baseline_);
        }
    }

private:
    double baseline_ = 0, ours_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

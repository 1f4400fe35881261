#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace bench_support {

// Prints as the console reporter does and keeps each benchmark's real time per iteration, so a
// program can print its ratios against a baseline measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, or 0 when the benchmark did not run.
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

// Prints how `benchmark` grows from 1,000 to 10,000 zoned tiles (its runs "/1000" and "/10000"):
// "<what>: 10,000 zoned tiles T us, Rx 1,000 <note>". Nothing when either run did not happen.
inline void print_zoned_tiles_growth(const RatioReporter& reporter, const std::string& benchmark,
                                     std::string_view what, std::string_view note) {
    const double small = reporter.time(benchmark + "/1000");
    const double large = reporter.time(benchmark + "/10000");
    if (small > 0 && large > 0)
        fmt::print("{}: 10,000 zoned tiles {:.1f} us, {:.2f}x 1,000 {}\n", what, large * 1e6, large / small,
                   note);
}

// Runs the benchmarks the command line selects, reporting through `reporter`. False when the command
// line holds arguments the library does not know (it has said so; the program should exit 1).
inline bool run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace bench_support

// The hosted game's own files. The autosave rotation in a directory of 10,000 unrelated entries and 100
// autosaves, against one plain readdir pass over the same directory (target <= 2x); reading a host
// configuration of 10,000 admin users, against parsing the same text into a JSON value (target <= 1.5x).
#include "core/base/json/value.h"
#include "core/server/autosaves.h"
#include "core/server/game_server_config.h"

#include "ratio_reporter.h"
#include "tests/common/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace quarvane;

// Fills the shared directory once per process with 10,000 unrelated files and 100 files named like
// the city autosaves, so both directory benchmarks list the same entries. The static bool runs the
// filling lambda only on the first call.
const quarvane::test::TempDir& autosave_dir() {
    static const quarvane::test::TempDir dir;
    static const bool filled = [] {
        for (int i = 0; i < 10000; ++i)
            std::ofstream(dir.path() / fmt::format("unrelated-{}.png", i));
        for (int i = 0; i < 100; ++i)
            std::ofstream(dir.path() / fmt::format("city_{}.json.gz", i));
        return true;
    }();
    (void)filled;
    return dir;
}

// Standard output goes to /dev/null while it lives: the rotation prints two lines per call.
class QuietStdout {
public:
    // Keeps a duplicate of the real stdout descriptor so the destructor can put it back.
    QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
        // Flushes first so text already buffered reaches the real stdout, not /dev/null.
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        // Flushes while still redirected, so text printed during the quiet span is discarded
        // rather than appearing after the restore.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

void BM_PlainReaddir(benchmark::State& state) {
    const std::string dir = autosave_dir().path().string();
    for (auto _ : state) {
        DIR* d = ::opendir(dir.c_str());
        std::size_t n = 0;
        // Counts only names not starting with '.', which drops "." and ".." along with any hidden
        // entry.
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainReaddir);

void BM_SelectNextAutosavePath(benchmark::State& state) {
    server::GameServerConfig config;
    config.autosave_name = autosave_dir().file("city");
    // The rotation is pointed at the same directory as BM_PlainReaddir, so the printed ratio
    // compares work over identical entries.
    config.autosave_count = 200;
    // Lives across the whole timed loop: the rotation's output is still written, but only to
    // /dev/null.
    QuietStdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(server::select_next_autosave_path(config));
}
BENCHMARK(BM_SelectNextAutosavePath);

const std::string& config_text() {
    static const std::string text = [] {
        server::GameServerConfig config;
        config.content_path = "buildings";
        config.autosave_name = "autosaves/city";
        config.autosave_interval = server::Minutes{5};
        // Even i gives an ItchAdmin with id i*7919, odd i a SteamAdmin with a 17-digit string: i=3
        // gives "76561198000000003".
        for (std::uint64_t i = 0; i < 10000; ++i) {
            if (i % 2 == 0)
                config.admin_users.emplace_back(std::in_place_type<server::ItchAdmin>, i * 7919);
            else
                config.admin_users.emplace_back(std::in_place_type<server::SteamAdmin>,
                                                fmt::format("7656119800{:07}", i));
        }
        return server::encode_game_server_config(config);
    }();
    return text;
}

// Parses the same cached text as BM_ReadGameServerConfig, so the ratio isolates the config
// reader's cost over a plain parse.
void BM_JsonParse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(config_text()));
}
BENCHMARK(BM_JsonParse);

void BM_ReadGameServerConfig(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(server::read_game_server_config_json(config_text()));
}
BENCHMARK(BM_ReadGameServerConfig);

} // namespace

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    const double readdir = reporter.time("BM_PlainReaddir"),
                 select = reporter.time("BM_SelectNextAutosavePath");
    const double parse = reporter.time("BM_JsonParse"), read = reporter.time("BM_ReadGameServerConfig");
    // A ratio is printed only when both of its times are positive.
    if (readdir > 0 && select > 0)
        fmt::print("select_next_autosave_path / readdir pass: {:.2f} (target <= 2.00)\n", select / readdir);
    if (parse > 0 && read > 0)
        fmt::print("read_game_server_config_json / json::parse: {:.2f} (target <= 1.50)\n", read / parse);
    return 0;
}

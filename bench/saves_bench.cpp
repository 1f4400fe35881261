// Save files of a grown city of 20,000 buildings with the simulation's state a single-player save
// carries: writing the gzip member against zlib's own compress2 of the same JSON text at the same level,
// and loading the file against zlib's uncompress of the same text. Prints the two ratios at the end.
#include "core/saves/gzip.h"
#include "core/saves/load_save.h"
#include "core/saves/versioned_save.h"
#include "core/sim/saved_state.h"
#include "tests/saves/city_fixture.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using quarvane::saves::CurrentSave;
using quarvane::saves::VersionedSave;

// Collects everything the save writer emits in one in-memory string, so the write benchmarks time
// encoding and compression without any file I/O. Each write appends and reports success.
class StringSink final : public quarvane::saves::ByteSink {
public:
    std::expected<void, std::error_code> write(std::string_view bytes) override {
        data.append(bytes);
        return {};
    }
    std::string data;
};

// The simulation's state of such a city: about one market connection per building, to a building of
// its block, over a path of a few dozen steps that walks, drives and walks again; some buildings under
// construction or abandoning; growth work waiting; a few burst roots.
quarvane::sim::SimSavedState grown_city_state(const quarvane::front_state::FrontData& city) {
    using namespace quarvane;
    using quarvane::sim::SavedPathStep;
    // The fixed seed makes every run build the same state, and so the same texts, which keeps
    // timings comparable across runs.
    std::mt19937 rng(20241215u);
    sim::SimSavedState state;
    state.tick = 987654;
    const auto& buildings = city.sim_placed_buildings;
    constexpr std::int32_t kDx[4] = {-1, 0, 1, 0};
    constexpr std::int32_t kDy[4] = {0, -1, 0, 1};
    // Building i supplies building i + 1, so n buildings give n - 1 connections. Writing i + 1 <
    // size rather than i < size - 1 also keeps an empty city from wrapping around.
    for (std::size_t i = 0; i + 1 < buildings.size(); ++i) {
        const TilePos from = buildings[i].tile();
        std::vector<SavedPathStep> steps{{from.x, from.y, TransitMode::GroundWalk}};
        // Each path takes between 8 and 63 moves.
        const std::size_t moves = 8 + rng() % 56;
        for (std::size_t m = 0; m < moves; ++m) {
            // The first quarter of the moves and the last two are walked, and the rest are driven.
            // For example, with 20 moves, moves 0 to 4 walk, 5 to 17 drive, and 18 and 19 walk.
            const TransitMode mode =
                m < moves / 4 || m + 3 > moves ? TransitMode::GroundWalk : TransitMode::GroundCar;
            SavedPathStep at = steps.back();
            // On a change of mode, a step on the same tile with the new mode is recorded before
            // the move. `at` is a copy, so the step already at the back keeps its old mode.
            if (at.mode != mode) {
                at.mode = mode;
                steps.push_back(at);
            }
            // The direction is random, so a path can double back, and its coordinates can go below
            // zero.
            const unsigned d = rng() % 4;
            steps.push_back({at.x + kDx[d], at.y + kDy[d], mode});
        }
        sim::SavedConnection c;
        c.market = i % 2 == 0 ? "workforce" : "shopping";
        c.receiver = from;
        c.supplier = buildings[i + 1].tile();
        c.amount = 1 + rng() % 8;
        c.capacity = 8;
        c.from = from;
        c.moves = sim::encode_moves(steps);
        state.connections.push_back(std::move(c));
        // Every 10th building gets a timer with no third value, and every 15th one with no fourth.
        // A multiple of 30 gets both timers.
        if (i % 10 == 0)
            state.timers.push_back({from, buildings[i].proto_name(), std::nullopt, state.tick - i});
        if (i % 15 == 0)
            state.timers.push_back({from, buildings[i].proto_name(), state.tick - 7, std::nullopt});
        // Every 8th building gets a recheck, and every 300th a burst root.
        if (i % 8 == 0) state.rechecks.push_back({from, {1, 1}});
        if (i % 300 == 0) state.burst_roots.push_back(from);
    }
    return state;
}

// The city is built on the first call and reused afterwards. `sim_state` is derived from
// `front_data`, so `front_data` must be assigned first.
const CurrentSave& city() {
    static const CurrentSave save = [] {
        CurrentSave s;
        s.front_data = quarvane::saves::testing::grown_city(20000);
        s.camera = {1, 120.5, -40.25};
        s.game_semantic_version = quarvane::parse_semver("1.2.0").value();
        s.sim_state = grown_city_state(s.front_data);
        return s;
    }();
    return save;
}

// The JSON text that both zlib baselines work on, encoded once.
const std::string& json_text() {
    static const std::string text = VersionedSave::encode_text(city()).value();
    return text;
}

// The written save, produced once. It aborts if writing fails, so no benchmark ever runs on an
// empty file.
const std::string& gzip_file() {
    static const std::string bytes = [] {
        StringSink sink;
        if (!VersionedSave::write_json(city(), sink)) std::abort();
        return sink.data;
    }();
    return bytes;
}

// Compresses at level 9 into a buffer of `compressBound` size, then shrinks it to the length
// `compress2` wrote back into `size`.
const std::string& zlib_file() {
    static const std::string bytes = [] {
        uLongf size = compressBound(json_text().size());
        std::string out(size, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(json_text().data()), json_text().size(), 9);
        out.resize(size);
        return out;
    }();
    return bytes;
}

// The baseline for writing. The buffer is allocated once, and `size` is reset on each pass because
// `compress2` overwrites it with the output length.
void BM_Compress2Level9(benchmark::State& state) {
    const std::string& text = json_text();
    std::string out(compressBound(text.size()), '\0');
    for (auto _ : state) {
        uLongf size = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  text.size(), 9);
        benchmark::DoNotOptimize(size);
    }
}

// The sink is reserved a little above the known file size, so string growth does not add to the
// timing.
void BM_WriteJson(benchmark::State& state) {
    for (auto _ : state) {
        StringSink sink;
        sink.data.reserve(gzip_file().size() + 4096);
        if (!VersionedSave::write_json(city(), sink)) std::abort();
        benchmark::DoNotOptimize(sink.data.data());
    }
}

// The baseline for loading. The output buffer is exactly the text's length, and `size` is reset on
// each pass because `uncompress` writes the actual length into it.
void BM_Uncompress(benchmark::State& state) {
    const std::string& z = zlib_file();
    std::string out(json_text().size(), '\0');
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(z.data()),
                   z.size());
        benchmark::DoNotOptimize(size);
    }
}

// Each pass puts the file in a fresh memfd with timing paused, so only the load itself is
// measured.
void BM_LoadSaveFile(benchmark::State& state) {
    const std::string& bytes = gzip_file();
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = ::memfd_create("save", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::lseek(fd, 0, SEEK_SET);
        state.ResumeTiming();
        auto loaded = quarvane::saves::load_save_file(fd);
        // Aborts if the state is missing, so a load that drops the simulation's state cannot pass
        // as fast.
        if (!loaded || !loaded->sim_state) std::abort();
        benchmark::DoNotOptimize(loaded->front_data.treasury_balance);
    }
}

// The same load with the top value buffered whole before the records are read: the way every text
// that is not in the written form goes.
void BM_LoadSaveFileBuffered(benchmark::State& state) {
    const std::string& bytes = gzip_file();
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = ::memfd_create("save", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::lseek(fd, 0, SEEK_SET);
        state.ResumeTiming();
        // Reads the whole decompressed text, up to `kMaxSaveJsonBytes`, before any JSON is parsed.
        // The close is inside the timing here.
        auto text = quarvane::saves::gzip_read_member(fd, quarvane::saves::kMaxSaveJsonBytes);
        ::close(fd);
        if (!text) std::abort();
        auto save = quarvane::saves::read_versioned_save_json_buffered(*text);
        if (!save) std::abort();
        // Converts the read save into the current form, as a load would.
        auto loaded = VersionedSave::into_current(std::move(*save));
        benchmark::DoNotOptimize(loaded.front_data.treasury_balance);
    }
}

// The ratios printed in `main` look these benchmarks up by these registered names.
BENCHMARK(BM_Compress2Level9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveFileBuffered)->Unit(benchmark::kMillisecond);

using bench_support::RatioReporter;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Calling these here builds the city, the text and the file before any benchmark starts, so
    // that one-time work falls outside every timing.
    fmt::print("city: {} bytes of JSON, {} bytes of gzip, {} market connections saved\n", json_text().size(),
               gzip_file().size(), city().sim_state->connections.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter gives each benchmark's time by name.
    const double write = reporter.time("BM_WriteJson"), compress = reporter.time("BM_Compress2Level9");
    const double load = reporter.time("BM_LoadSaveFile"), uncompress = reporter.time("BM_Uncompress");
    // A ratio is printed only when both times are positive. For example, a write of 30 ms against
    // a `compress2` of 25 ms prints 1.20.
    if (write > 0 && compress > 0)
        fmt::print("write_json / compress2 level 9: {:.2f} (target <= 1.50)\n", write / compress);
    const double buffered = reporter.time("BM_LoadSaveFileBuffered");
    if (load > 0 && uncompress > 0)
        fmt::print("load_save_file / uncompress: {:.2f} (target <= 4.00)\n", load / uncompress);
    // This ratio has no target; it is reported for comparison with the streamed load above.
    if (buffered > 0 && uncompress > 0)
        fmt::print("buffered load / uncompress: {:.2f} (no target; every text not in the written form)\n",
                   buffered / uncompress);
    benchmark::Shutdown();
    return 0;
}

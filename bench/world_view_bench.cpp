// The world view's per-tile work. Targets:
// - Terrain::biome_at at most 1.5x a plain loop doing what it must do per tile without a cache (four
//   128-bit and one 64-bit XXH3 over a key, eight sinf);
// - draw_world with a one-square sampler over 1920 x 1080 at level 6: per visible tile at most 3x
//   appending the same two commands to a reserved vector, and no allocation after the first pass;
// - a 1 MiB seed costs per tile at most 2x a 6-byte seed.
#include <math.h>

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xxhash.h>

#include "core/world_view/draw_world.h"
#include "core/world_view/terrain.h"

#include "count_allocations.h"
#include "tests/common/temp_dir.h"

using bench_support::g_allocations;

namespace quarvane::world_view {
namespace {

// Nanoseconds per item for each finished run, keyed by the run's full name (e.g. "BM_BiomeAt/6").
// Collector fills it from items_per_second and main reads it for the ratios.
std::map<std::string, double> g_ns_per_item;
// Stays -1 until BM_DrawWorld completes its loop, and main prints the allocation line only when it
// is 0 or more. A filtered or skipped BM_DrawWorld therefore drops that line.
double g_allocations_per_pass = -1;
// Mean sampler calls per draw_world pass, set by BM_DrawWorld. The two command benchmarks,
// registered after it, use it as their tile count when it is positive and use 50000 otherwise.
double g_visible_tiles = 0;

// Tiles per iteration of the terrain benchmarks: a 64 x 64 window that moves on by 64 tiles each time,
// so every iteration meets cells it has not seen (the cache starts cold for each window).
constexpr int kWindow = 64;

// Byte i is the low 8 bits of i * 131 + 1, so the bytes run 1, 132, 7 (263 - 256) and so on. The
// same rule builds both the 6-byte seed and the 1 MiB seed.
std::vector<std::uint8_t> seed_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 131 + 1);
    return out;
}

// Builds a one-tile-wide proto whose terrain chances name only `biome`, with weight 1, and pairs
// it with empty building sprites.
ProtoSpritesRef decoration(const std::string& name, const std::string& biome, std::uint64_t id) {
    auto p = std::make_shared<BldgProto>();
    p->id = id;
    p->name = name;
    p->terrain_chances = {{biome, 1}};
    auto econ = std::make_shared<AllMarketsReqs>();
    econ->width = 1;
    p->econ_proto = econ;
    return std::make_shared<ProtoSprites>(ProtoSprites{BuildingSprites{}, p});
}

// A function-local static, built once on the first call, so every terrain benchmark shares one
// four-biome terrain and its setup stays out of the timings.
const Terrain& terrain() {
    static const Terrain t = [] {
        auto config = parse_terrain_config(
            R"({"desert": [1, [220, 200, 120]], "forest": [3, [20, 110, 40]], "lake": [2, [40, 90, 200]],
                "tundra": [1, [200, 200, 210]]})");
        auto made = Terrain::from_config(
            *config, {decoration("a.bldg.json", "desert", 0), decoration("b.bldg.json", "forest", 1),
                      decoration("c.bldg.json", "lake", 2), decoration("d.bldg.json", "tundra", 3)});
        // Moves the Terrain out of from_config's result into the static.
        return std::move(*made);
    }();
    return t;
}

// What biome_at must compute per tile without a cache.
void BM_BiomeBaseline(benchmark::State& state) {
    const auto seed = seed_bytes(6);
    // A 14-byte key: the 6 seed bytes, then the 4-byte x at offset 6 and the 4-byte y at offset
    // 10, in host byte order.
    std::uint8_t key[14];
    std::memcpy(key, seed.data(), 6);
    std::int32_t origin = 0;
    for (auto _ : state) {
        std::uint64_t sink = 0;
        float fsink = 0;
        for (int y = 0; y < kWindow; ++y) {
            for (int x = 0; x < kWindow; ++x) {
                // Four 128-bit hashes at x + 0 .. x + 3, shifted by origin. Only the low 64 bits
                // are summed, which is enough to keep each call live.
                for (int k = 0; k < 4; ++k) {
                    const std::int32_t i = origin + x + k;
                    std::memcpy(key + 6, &i, 4);
                    std::memcpy(key + 10, &y, 4);
                    sink += XXH3_128bits(key, sizeof key).low64;
                }
                // Hashes the key as the k loop left it, so x is at x + 3.
                sink += XXH3_64bits(key, sizeof key);
                // Eight sinf per tile that depend only on x and k. 6.2831855f is 2π in single
                // precision.
                for (int k = 0; k < 8; ++k)
                    fsink += ::sinf((static_cast<float>(x) / 27.8f + 83.6f + k) * 6.2831855f);
            }
        }
        // Moves the window on by 64 tiles, so iteration 0 covers x 0..63 and iteration 1 covers x
        // 64..127, and cells are never revisited.
        origin += kWindow;
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(fsink);
    }
    // Each item is one tile, 64 * 64 = 4096 per iteration, so Collector's figure is nanoseconds
    // per tile.
    state.SetItemsProcessed(state.iterations() * kWindow * kWindow);
}
BENCHMARK(BM_BiomeBaseline);

void BM_BiomeAt(benchmark::State& state) {
    // The argument is the seed's length: 6 bytes or 1 << 20 (1 MiB).
    WorldSeed seed(seed_bytes(static_cast<std::size_t>(state.range(0))));
    const Terrain& t = terrain();
    std::int32_t origin = 0;
    for (auto _ : state) {
        std::size_t sink = 0;
        for (int y = 0; y < kWindow; ++y)
            for (int x = 0; x < kWindow; ++x)
                sink += t.biome_at(seed, origin + x, y);
        origin += kWindow;
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kWindow * kWindow);
}
// Google Benchmark names these runs "BM_BiomeAt/6" and "BM_BiomeAt/1048576", which are the names
// main looks up.
BENCHMARK(BM_BiomeAt)->Arg(6)->Arg(1 << 20);

// A decoration hashes each tile's own key: no cache can help, the absorbed seed must.
void BM_DecorationAt(benchmark::State& state) {
    WorldSeed seed(seed_bytes(static_cast<std::size_t>(state.range(0))));
    const Terrain& t = terrain();
    std::int32_t origin = 0;
    for (auto _ : state) {
        std::uint64_t sink = 0;
        for (int y = 0; y < kWindow; ++y) {
            for (int x = 0; x < kWindow; ++x) {
                const std::int32_t tx = origin + x;
                // Each tile also pays for biome_at, so this measures biome plus decoration. The
                // rotation is summed only to keep the result live.
                sink += t.decoration_at(seed, t.biome_at(seed, tx, y), tx, y).rotation;
            }
        }
        origin += kWindow;
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kWindow * kWindow);
}
BENCHMARK(BM_DecorationAt)->Arg(6)->Arg(1 << 20);

// One square per tile.
class SquareSampler : public Sampler {
public:
    explicit SquareSampler(BldgProtoRef proto) : proto_(std::move(proto)) {}
    // draw_world calls this once per visible tile, so `calls` counts visible tiles. Each call
    // appends one sprite at the tile with a fixed packed color.
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override {
        ++calls;
        SpriteItem s;
        s.proto = proto_;
        s.x = x;
        s.y = y;
        s.color = 0xFF336699;
        items.emplace_back(std::move(s));
    }
    // BM_DrawWorld resets this after its warm-up pass.
    std::uint64_t calls = 0;

private:
    BldgProtoRef proto_;
};

// Sets a 1920 x 1080 camera at zoom level 6 centred on (10, -4). The sets built in make() use a
// throwaway queue and registry before any images exist, and BM_DrawWorld replaces them with
// with_square's.
struct DrawFixture {
    AllProtosRef protos;
    EntireProtos sets;
    CameraView camera;

    static DrawFixture make() {
        auto all = std::make_shared<AllProtos>();
        auto p = std::make_shared<BldgProto>();
        p->name = "solid-white-square.bldg.json";
        p->full_bldg_path = "solid-white-square.bldg"; // images come later (with_square)
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->width = 1;
        p->econ_proto = econ;
        all->protos.push_back(p);
        all->by_name.emplace(p->name, p);
        draw::DrawQueue q;
        draw::ImageRegistry r;
        DrawFixture f{all, EntireProtos::create(all, q, r), CameraView{}};
        f.camera.set_screen_size(1920, 1080);
        f.camera.set_zoom_level(6);
        f.camera.set_center(10.0, -4.0);
        return f;
    }
};

// Writes big-endian, as PNG requires: 256 becomes the bytes 00 00 01 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Writes one PNG chunk: the data's length, then type and data, then zlib's CRC-32, which covers
// type and data but not the length.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // std::string(type, 4) takes exactly four characters, so `type` needs no terminator.
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The sets are built from images on disk: the square gets four 256 x 181 PNG headers in a
// temporary directory.
EntireProtos with_square(const AllProtosRef& protos) {
    // `temp` lives until with_square returns, after EntireProtos::create has read the files.
    const quarvane::test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    // Rewrites the shared proto in place through const_cast, so the proto the sampler also holds
    // points into the temporary directory.
    auto& p = const_cast<BldgProto&>(*protos->protos[0]);
    p.full_bldg_path = (dir / "solid-white-square.bldg").string();
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_u32(ihdr, 256);
    put_u32(ihdr, 181);
    // The IHDR tail: bit depth 8, colour type 0 (greyscale), then compression, filter and
    // interlace methods all 0.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    put_chunk(png, "IHDR", ihdr);
    // A filter byte plus 256 one-byte grey pixels, all zero, which zlib compresses into the IDAT
    // chunk.
    const std::string row(257, '\0');
    // compressBound gives the worst-case size, and `packed` is then cut to the real length
    // `compress` reports.
    uLongf len = compressBound(static_cast<uLong>(row.size()));
    std::string packed(len, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    packed.resize(len);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    // Writes <path>.0.above.png through <path>.3.above.png. Each ofstream is a temporary, closed
    // at the end of its statement, so the files are complete before create reads them.
    for (int n = 0; n < 4; ++n)
        std::ofstream(fmt::format("{}.{}.above.png", p.full_bldg_path, n), std::ios::binary) << png;
    draw::DrawQueue q;
    draw::ImageRegistry r;
    return EntireProtos::create(protos, q, r);
}

void BM_DrawWorld(benchmark::State& state) {
    DrawFixture f = DrawFixture::make();
    const EntireProtos sets = with_square(f.protos);
    // Skips with an error rather than timing passes without the square's image. The globals then
    // keep -1 and 0, so main drops the draw lines.
    if (!std::get<BuildingSprites>(sets.at(0).sprites).above) {
        state.SkipWithError("square image not loaded");
        return;
    }
    draw::DrawQueue queue;
    // Sets the screen rectangle to match the camera's 1920 x 1080.
    queue.set_screen({0, 1920, 0, 1080});
    draw::TextStore texts;
    DrawScratch scratch;
    SquareSampler sampler(f.protos->protos[0]);
    const PassInputs in{f.camera, queue, texts, sets};
    // Pops until the queue is empty, so every pass starts from the same queue state.
    const auto drain = [&] {
        while (queue.pop()) {
        }
    };
    // Warm-up pass, so the scratch and the queue can reach their working capacity. The allocation
    // count taken from `before` covers only the timed passes, and the warm-up's sampler calls are
    // cleared.
    draw_world(in, sampler, sets.max_above_height(), sets.max_under_height(), true, scratch);
    drain();
    sampler.calls = 0;
    const std::uint64_t before = g_allocations.load();
    std::uint64_t passes = 0;
    for (auto _ : state) {
        draw_world(in, sampler, sets.max_above_height(), sets.max_under_height(), true, scratch);
        // Draining is kept out of the timing, but g_allocations still counts anything it
        // allocates.
        state.PauseTiming();
        drain();
        state.ResumeTiming();
        ++passes;
    }
    // The growth of the global allocation counter divided by the passes; for example, 0
    // allocations over 500 passes gives 0.00, the target.
    g_allocations_per_pass = static_cast<double>(g_allocations.load() - before) / static_cast<double>(passes);
    g_visible_tiles = static_cast<double>(sampler.calls) / static_cast<double>(passes);
    // Items are visible tiles over all timed passes, so Collector's figure is nanoseconds per
    // visible tile.
    state.SetItemsProcessed(static_cast<std::int64_t>(sampler.calls));
    state.counters["tiles"] = g_visible_tiles;
}
BENCHMARK(BM_DrawWorld)->Unit(benchmark::kMicrosecond);

// The same number of tiles, each appending a clip and an image command to a reserved vector.
void BM_PushTwoCommands(benchmark::State& state) {
    // Uses BM_DrawWorld's tile count, or 50000 when that benchmark set none.
    const auto tiles = static_cast<std::int64_t>(g_visible_tiles > 0 ? g_visible_tiles : 50000);
    std::vector<draw::Command> out;
    // Reserves two commands a tile, so push_back never reallocates inside the loop; clear() keeps
    // the capacity.
    out.reserve(static_cast<std::size_t>(tiles) * 2);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < tiles; ++i) {
            const auto x = static_cast<std::int32_t>(i);
            out.push_back(draw::SetClip{draw::PixelRect{x, 11, x, 9}});
            out.push_back(draw::DrawImage{draw::PixelRect{x - 1, 13, x - 1, 9}, 0,
                                          draw::Color::unpack(0xFF336699), draw::YFrom::bottom});
        }
        // Passing the data to DoNotOptimize keeps the pushes observable.
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * tiles);
}
BENCHMARK(BM_PushTwoCommands)->Unit(benchmark::kMicrosecond);

// The same two commands through the world draw queue, which culls them against the clip on the way in.
void BM_QueueTwoCommands(benchmark::State& state) {
    const auto tiles = static_cast<std::int64_t>(g_visible_tiles > 0 ? g_visible_tiles : 50000);
    draw::DrawQueue queue;
    queue.set_screen({0, 1920, 0, 1080});
    for (auto _ : state) {
        for (std::int64_t i = 0; i < tiles; ++i) {
            // x cycles through 0..1899, so its values stay within the 0..1920 screen.
            const auto x = static_cast<std::int32_t>(i % 1900);
            queue.push(draw::SetClip{draw::PixelRect{x, 11, 500, 9}});
            queue.push(draw::DrawImage{draw::PixelRect{x - 1, 13, 499, 9}, 0, draw::Color::unpack(0xFF336699),
                                       draw::YFrom::bottom});
        }
        state.PauseTiming();
        while (queue.pop()) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * tiles);
}
BENCHMARK(BM_QueueTwoCommands)->Unit(benchmark::kMicrosecond);

// A console reporter that also records nanoseconds per item, e.g. 4,000,000 items per second
// becomes 250 ns. Runs without the counter, or with 0, are not recorded, so main skips their
// ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && it->second.value > 0)
                g_ns_per_item[run.benchmark_name()] = 1e9 / it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace
} // namespace quarvane::world_view

int main(int argc, char** argv) {
    using namespace quarvane::world_view;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector reporter;
    // Runs every selected benchmark in registration order, so BM_DrawWorld's globals are set
    // before the command benchmarks and before the summary below.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ns = [](const char* name) {
        const auto it = g_ns_per_item.find(name);
        return it == g_ns_per_item.end() ? 0.0 : it->second;
    };
    // Prints a over b against its target; e.g. 30 ns against 25 ns is 1.20x, which meets a 1.5x
    // target. Nothing is printed unless both runs recorded a rate.
    const auto ratio = [&](const char* what, const char* a, const char* b, double target) {
        if (ns(a) > 0 && ns(b) > 0) {
            const double r = ns(a) / ns(b);
            fmt::print("{}: {:.1f} ns vs {:.1f} ns per tile, {:.2f}x (target: at most {}x) {}\n", what, ns(a),
                       ns(b), r, target, r <= target ? "met" : "MISSED");
        }
    };
    fmt::print("\n");
    ratio("biome_at, 6-byte seed vs the uncached plain loop", "BM_BiomeAt/6", "BM_BiomeBaseline", 1.5);
    ratio("biome_at, 1 MiB seed vs 6-byte seed", "BM_BiomeAt/1048576", "BM_BiomeAt/6", 2.0);
    ratio("decoration (biome and tile hash), 1 MiB seed vs 6-byte seed", "BM_DecorationAt/1048576",
          "BM_DecorationAt/6", 2.0);
    ratio("draw_world per visible tile vs two pushes", "BM_DrawWorld", "BM_PushTwoCommands", 3.0);
    // The culling queue's figure is printed on its own, not as a ratio.
    if (ns("BM_QueueTwoCommands") > 0 && ns("BM_DrawWorld") > 0) {
        fmt::print("  of which the draw queue's own culling push of the two commands: {:.1f} ns per tile\n",
                   ns("BM_QueueTwoCommands"));
    }
    // Skipped while the value is still -1, i.e. when BM_DrawWorld never completed.
    if (g_allocations_per_pass >= 0) {
        fmt::print(
            "draw_world: {:.0f} visible tiles, {:.2f} allocations per pass after the first (target: 0)\n",
            g_visible_tiles, g_allocations_per_pass);
    }
    // Returns 0 even when a target is missed; the outcome is only printed.
    return 0;
}

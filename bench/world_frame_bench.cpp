// One world frame of a grown 256 x 256 city at 1920 x 1080: zoom levels 0, 3 and 6 (6 shows the whole
// city), the surface and the underground view, each overlay. Printed per pass: fill time, commands and
// visible tiles. Targets:
// - the fill per visible tile of a surface frame at most 5x one uncached Terrain::biome_at measured
//   in the same run;
// - level 6 per tile within 1.5x of level 3;
// - no heap allocation in a frame after the first at the same view.
// Render half: the frame's queue executed by the draw-queue renderer on a software renderer over a
// 1080p surface, against alpha SDL_BlitSurface of the same clipped rectangles from one atlas of the
// same sprites; target at most 1.5x.
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/world_view/world_frame.h"
#include "render/draw_queue_renderer.h"
#include "tests/world_view/grown_city.h"

#include "count_allocations.h"

using bench_support::g_allocations;

namespace quarvane::world_view {
namespace {

using testing::FrameCity;

struct Result {
    double ns_per_pass = 0;
    double commands = 0;
    double tiles = 0;
    double allocations = 0;
};
std::map<std::string, Result> g_results;
double g_biome_ns = 0;

// Built on first use and destroyed at exit, which removes the temporary directory of its prototypes and
// images.
FrameCity& city() {
    static const std::unique_ptr<FrameCity> c = [] {
        auto made = std::make_unique<FrameCity>();
        testing::grow_city(*made, 256);
        made->camera.set_center(128, 128);
        return made;
    }();
    return *c;
}

// Counts the tiles a pass visits.
class CountingSampler final : public Sampler {
public:
    void draw(std::int32_t, std::int32_t, std::vector<DrawItem>&) override { ++calls; }
    std::uint64_t calls = 0;
};

double visible_tiles(FrameCity& c) {
    CountingSampler s;
    draw_world(PassInputs{c.camera, c.queue, c.texts, c.sets()}, s, c.sets().max_above_height(),
               c.sets().max_under_height(), true);
    while (c.queue.pop()) {
    }
    return static_cast<double>(s.calls);
}

std::string overlay_name(int overlay) {
    static const char* const kNames[] = {"traffic", "rechecks", "water", "sewer",     "power", "pollution",
                                         "fire",    "health",   "crime", "education", "none"};
    return kNames[overlay];
}

std::string frame_name(int zoom, bool surface, int overlay);

void BM_Frame(benchmark::State& state, int zoom, bool surface, int overlay) {
    FrameCity& c = city();
    c.camera.set_zoom_level(static_cast<std::int8_t>(zoom));
    c.camera.set_screen_size(1920, 1080);
    const double tiles = visible_tiles(c);
    const Instant start{std::chrono::hours(1)};
    FrameState frame_state(start);
    frame_state.overlay = static_cast<OverlayKind>(overlay);
    const FrameWorld world{c.camera, c.queue, c.texts, c.sets(), c.terrain(), c.seed(), c.front()};
    FrameRequest request;
    request.width = 1920;
    request.height = 1080;
    request.surface = surface;
    request.utility = surface ? std::nullopt : std::optional<UtilId>(UtilId::Water);
    request.now = start;
    const auto drain = [&] {
        std::size_t n = 0;
        while (c.queue.pop())
            ++n;
        return n;
    };
    draw_world_frame(world, frame_state, {}, request); // the first frame sizes every list
    drain();
    std::uint64_t frames = 0, commands = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        request.now += std::chrono::milliseconds(16);
        draw_world_frame(world, frame_state, {}, request);
        state.PauseTiming();
        commands += c.queue.size();
        drain();
        state.ResumeTiming();
        ++frames;
    }
    Result r;
    r.allocations = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    r.commands = static_cast<double>(commands) / static_cast<double>(frames);
    r.tiles = tiles;
    state.counters["tiles"] = tiles;
    state.counters["commands"] = r.commands;
    state.counters["allocs"] = r.allocations;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * static_cast<std::uint64_t>(tiles)));
    g_results[frame_name(zoom, surface, overlay)] = r;
}

// biome_at with its caches cold: every iteration a window of tiles it has not seen.
void BM_BiomeUncached(benchmark::State& state) {
    FrameCity& c = city();
    WorldSeed seed(FrameCity::kSeed);
    std::int32_t origin = 1 << 20;
    constexpr int kWindow = 64;
    for (auto _ : state) {
        std::size_t sink = 0;
        for (int y = 0; y < kWindow; ++y)
            for (int x = 0; x < kWindow; ++x)
                sink += c.terrain().biome_at(seed, origin + x, y);
        origin += kWindow * 4;
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kWindow * kWindow);
}

// ---- Render half ----------------------------------------------------------------------------------

// The fixture's sprites are header-only PNGs; the renderer needs real pixels. Each is rewritten once,
// at the same size, as a lit box with a roof on a transparent ground, so the frame's geometry stays.
void paint_sprite(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return;
    unsigned char head[24];
    const bool read = std::fread(head, 1, sizeof head, in) == sizeof head;
    std::fclose(in);
    if (!read) return;
    const auto be32 = [&](int at) {
        return static_cast<int>((std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
                                (std::uint32_t{head[at + 2]} << 8) | head[at + 3]);
    };
    const int w = be32(16), h = be32(20);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    const std::size_t hash = std::hash<std::string>{}(file);
    const auto r = static_cast<Uint8>(80 + hash % 150), g = static_cast<Uint8>(80 + (hash >> 8) % 150),
               b = static_cast<Uint8>(80 + (hash >> 16) % 150);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            // A diamond footprint at the bottom, walls rising from it, a lighter roof on top.
            const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
            const double ground = 1.0 - std::abs(fx - 0.5) * 0.7;
            const double roof = 0.35 - std::abs(fx - 0.5) * 0.4;
            Uint8 a = 0;
            double light = 1.0;
            if (fy <= ground && fy >= roof) {
                a = 255;
                light = fx < 0.5 ? 1.0 : 0.7;
            } else if (fy < roof && fy > roof - 0.1) {
                a = 200;
                light = 1.2;
            }
            const auto c = [&](Uint8 v) { return static_cast<Uint8>(std::min(255.0, v * light)); };
            row[x] = SDL_MapRGBA(s->format, c(r), c(g), c(b), a);
        }
    }
    IMG_SavePNG(s, file.c_str());
    SDL_FreeSurface(s);
}

std::string image_file(const std::string& path) {
    const auto dollar = path.rfind('$');
    return dollar == std::string::npos ? path : path.substr(0, dollar);
}

struct RenderScene {
    SDL_Surface* screen = nullptr;
    FontAndRenderer context;
    std::unique_ptr<DrawQueueRenderer> renderer;

    RenderScene() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        IMG_Init(IMG_INIT_PNG);
        screen = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_RGBA32);
        context.renderer = SDL_CreateSoftwareRenderer(screen);
        context.surface = screen;
        FrameCity& c = city();
        std::set<std::string> files;
        for (std::uint64_t i = 0; i < c.registry.size(); ++i)
            files.insert(image_file(c.registry.path(i)));
        for (const std::string& f : files)
            paint_sprite(f);
        // The world queue's images, loaded by the renderer as the game's first frame would.
        renderer = std::make_unique<DrawQueueRenderer>(&context, reinterpret_cast<::DrawQueue*>(&c.queue),
                                                       true, 1.0f);
        for (std::uint64_t i = 0; i < c.registry.size(); ++i)
            c.queue.push(draw::LoadImage{c.registry.path(i), i});
        renderer->Run();
    }
};

RenderScene& render_scene() {
    static RenderScene* scene = new RenderScene();
    return *scene;
}

struct RenderResult {
    double render_ns = 0;
    double blit_ns = 0;
    double widened_ns = 0;
    double images = 0;
};
std::map<std::string, RenderResult> g_render;

std::string render_name(int zoom, bool surface) {
    return fmt::format("render/zoom{}/{}", zoom, surface ? "surface" : "underground");
}

// Sets the camera and a frame request for one view, and draws the first frame (which sizes the lists
// and, underground, creates the render target).
struct View {
    FrameState state{Instant{std::chrono::hours(1)}};
    FrameRequest request;

    View(int zoom, bool surface) {
        FrameCity& c = city();
        c.camera.set_zoom_level(static_cast<std::int8_t>(zoom));
        c.camera.set_screen_size(1920, 1080);
        request.width = 1920;
        request.height = 1080;
        request.surface = surface;
        request.utility = surface ? std::nullopt : std::optional<UtilId>(UtilId::Water);
        request.now = Instant{std::chrono::hours(1)};
    }
    void draw() {
        FrameCity& c = city();
        request.now += std::chrono::milliseconds(16);
        draw_world_frame(FrameWorld{c.camera, c.queue, c.texts, c.sets(), c.terrain(), c.seed(), c.front()},
                         state, {}, request);
    }
};

void BM_Render(benchmark::State& state, int zoom, bool surface) {
    RenderScene& scene = render_scene();
    View view(zoom, surface);
    view.draw();
    scene.renderer->Run();
    for (auto _ : state) {
        state.PauseTiming();
        view.draw();
        state.ResumeTiming();
        scene.renderer->Run();
        SDL_RenderFlush(scene.context.renderer);
    }
    // The software renderer's images kept at their drawn sizes, over every view drawn so far.
    state.counters["scaled"] = static_cast<double>(scene.renderer->ScaledImageCount());
    state.counters["scaled_MiB"] = static_cast<double>(scene.renderer->ScaledImageBytes()) / (1 << 20);
}

// The same frame as plain blits: each image command's rectangle cut to its clip and the screen, copied
// unscaled with alpha blending from the sprite's place in one atlas holding every sprite.
struct Blit {
    SDL_Rect src;
    SDL_Rect dst;
};

class Atlas {
public:
    Atlas() {
        FrameCity& c = city();
        std::map<std::string, SDL_Surface*> loaded;
        int x = 0, y = 0, shelf = 0;
        constexpr int kWidth = 4096;
        std::vector<std::pair<SDL_Surface*, SDL_Rect>> placed;
        for (std::uint64_t i = 0; i < c.registry.size(); ++i) {
            const std::string file = image_file(c.registry.path(i));
            auto it = loaded.find(file);
            if (it == loaded.end()) {
                SDL_Surface* raw = IMG_Load(file.c_str());
                SDL_Surface* rgba = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
                if (raw) SDL_FreeSurface(raw);
                it = loaded.emplace(file, rgba).first;
                if (rgba != nullptr) {
                    if (x + rgba->w > kWidth) x = 0, y += shelf, shelf = 0;
                    rects_[file] = SDL_Rect{x, y, rgba->w, rgba->h};
                    placed.emplace_back(rgba, rects_[file]);
                    x += rgba->w;
                    shelf = std::max(shelf, rgba->h);
                }
            }
            index_.push_back(rects_.contains(file) ? rects_[file] : SDL_Rect{0, 0, 0, 0});
        }
        surface_ =
            SDL_CreateRGBSurfaceWithFormat(0, kWidth, std::max(1, y + shelf), 32, SDL_PIXELFORMAT_RGBA32);
        for (auto& [s, r] : placed) {
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_Rect at = r;
            SDL_BlitSurface(s, nullptr, surface_, &at);
        }
        for (auto& [f, s] : loaded)
            if (s != nullptr) SDL_FreeSurface(s);
        SDL_SetSurfaceBlendMode(surface_, SDL_BLENDMODE_BLEND);
    }
    SDL_Surface* surface() const { return surface_; }
    const SDL_Rect& image(std::uint64_t i) const { return index_.at(i); }

private:
    SDL_Surface* surface_ = nullptr;
    std::map<std::string, SDL_Rect> rects_;
    std::vector<SDL_Rect> index_;
};

// The frame's commands as blits; a full-screen copy for each drawn render target.
std::vector<Blit> frame_blits(const Atlas& atlas, double& images) {
    FrameCity& c = city();
    std::vector<Blit> out;
    std::optional<draw::PixelRect> clip;
    images = 0;
    while (auto cmd = c.queue.pop()) {
        if (const auto* sc = std::get_if<draw::SetClip>(&*cmd)) {
            clip = sc->rect;
        } else if (const auto* di = std::get_if<draw::DrawImage>(&*cmd)) {
            ++images;
            const draw::PixelRect& r = di->rect;
            const draw::PixelRect k = clip.value_or(draw::PixelRect{0, 1920, 0, 1080});
            const std::int64_t x0 = std::max<std::int64_t>({r.x, k.x, 0});
            const std::int64_t y0 = std::max<std::int64_t>({r.y, k.y, 0});
            const std::int64_t x1 =
                std::min<std::int64_t>({std::int64_t{r.x} + r.width, std::int64_t{k.x} + k.width, 1920});
            const std::int64_t y1 =
                std::min<std::int64_t>({std::int64_t{r.y} + r.height, std::int64_t{k.y} + k.height, 1080});
            if (x1 <= x0 || y1 <= y0) continue;
            const SDL_Rect& src = atlas.image(di->image);
            const int w = static_cast<int>(std::min<std::int64_t>(x1 - x0, src.w));
            const int h = static_cast<int>(std::min<std::int64_t>(y1 - y0, src.h));
            out.push_back({SDL_Rect{src.x, src.y + src.h - h, w, h},
                           SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), w, h}});
        } else if (std::holds_alternative<draw::DrawTarget>(*cmd)) {
            out.push_back(
                {SDL_Rect{0, 0, std::min(1920, atlas.surface()->w), std::min(1080, atlas.surface()->h)},
                 SDL_Rect{0, 0, 0, 0}});
        }
    }
    return out;
}

// One atlas for both blit benchmarks: painting it is the costly part of their set-up.
const Atlas& shared_atlas() {
    static const Atlas atlas;
    return atlas;
}

// The blits of the frame at this zoom and view, after one run of the renderer (which the blits are
// compared with) has left its state behind.
std::vector<Blit> scene_blits(RenderScene& scene, int zoom, bool surface, double& images) {
    View view(zoom, surface);
    view.draw();
    scene.renderer->Run();
    view.draw();
    return frame_blits(shared_atlas(), images);
}

void BM_Blit(benchmark::State& state, int zoom, bool surface) {
    RenderScene& scene = render_scene();
    const Atlas& atlas = shared_atlas();
    double images = 0;
    const std::vector<Blit> blits = scene_blits(scene, zoom, surface, images);
    double pixels = 0;
    for (const Blit& b : blits)
        pixels += static_cast<double>(b.src.w) * b.src.h;
    state.counters["blits"] = static_cast<double>(blits.size());
    state.counters["pixels"] = pixels;
    // The renderer leaves its last clip on the surface; the blits were cut to their clips already.
    SDL_SetClipRect(scene.screen, nullptr);
    for (auto _ : state) {
        for (const Blit& b : blits) {
            SDL_Rect src = b.src, dst = b.dst;
            if (SDL_BlitSurface(atlas.surface(), &src, scene.screen, &dst) != 0)
                state.SkipWithError(SDL_GetError());
        }
    }
    g_render[render_name(zoom, surface)].images = images;
}

// The same blits, each stretched by one pixel on every side as the world pass widens its images (the
// renderer then takes its scaled path for every copy). Shows how much of the renderer's time that costs.
void BM_BlitWidened(benchmark::State& state, int zoom, bool surface) {
    RenderScene& scene = render_scene();
    const Atlas& atlas = shared_atlas();
    double images = 0;
    const std::vector<Blit> blits = scene_blits(scene, zoom, surface, images);
    SDL_SetClipRect(scene.screen, nullptr);
    for (auto _ : state) {
        for (const Blit& b : blits) {
            SDL_Rect src = b.src, dst{b.dst.x - 1, b.dst.y - 1, b.dst.w + 2, b.dst.h + 2};
            if (SDL_BlitScaled(atlas.surface(), &src, scene.screen, &dst) != 0)
                state.SkipWithError(SDL_GetError());
        }
    }
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            for (auto& [key, r] : g_results) {
                if (name == key || name.starts_with(key + "/"))
                    r.ns_per_pass =
                        run.GetAdjustedCPUTime() * 1e6; // CPU time, as items_per_second; reported in ms
            }
            for (auto& [key, r] : g_render) {
                if (name == key + "/renderer" || name.starts_with(key + "/renderer/"))
                    r.render_ns = run.GetAdjustedCPUTime() * 1e6;
                if (name == key + "/blit" || name.starts_with(key + "/blit/"))
                    r.blit_ns = run.GetAdjustedCPUTime() * 1e6;
                if (name == key + "/blit_widened" || name.starts_with(key + "/blit_widened/"))
                    r.widened_ns = run.GetAdjustedCPUTime() * 1e6;
            }
            if (name == "BM_BiomeUncached") {
                const auto ips = run.counters.find("items_per_second");
                if (ips != run.counters.end() && ips->second.value > 0) g_biome_ns = 1e9 / ips->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string frame_name(int zoom, bool surface, int overlay) {
    return fmt::format("frame/zoom{}/{}/{}", zoom, surface ? "surface" : "underground",
                       overlay_name(overlay));
}

} // namespace
} // namespace quarvane::world_view

int main(int argc, char** argv) {
    using namespace quarvane::world_view;
    benchmark::RegisterBenchmark("BM_BiomeUncached", BM_BiomeUncached);
    for (const int zoom : {0, 3, 6})
        for (const bool surface : {true, false})
            for (int overlay = 0; overlay <= 10; ++overlay)
                benchmark::RegisterBenchmark(frame_name(zoom, surface, overlay).c_str(), BM_Frame, zoom,
                                             surface, overlay)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.2);
    for (const int zoom : {0, 3, 6})
        for (const bool surface : {true, false}) {
            g_render[render_name(zoom, surface)];
            benchmark::RegisterBenchmark((render_name(zoom, surface) + "/renderer").c_str(), BM_Render, zoom,
                                         surface)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark((render_name(zoom, surface) + "/blit").c_str(), BM_Blit, zoom,
                                         surface)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark((render_name(zoom, surface) + "/blit_widened").c_str(),
                                         BM_BlitWidened, zoom, surface)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    fmt::print("\n{:<40} {:>10} {:>10} {:>8} {:>10} {:>8}\n", "pass", "fill ms", "commands", "tiles",
               "ns/tile", "allocs");
    double worst_allocs = 0;
    for (const auto& [name, r] : g_results) {
        if (r.ns_per_pass <= 0) continue;
        fmt::print("{:<40} {:>10.2f} {:>10.0f} {:>8.0f} {:>10.1f} {:>8.2f}\n", name, r.ns_per_pass / 1e6,
                   r.commands, r.tiles, r.ns_per_pass / r.tiles, r.allocations);
        worst_allocs = std::max(worst_allocs, r.allocations);
    }
    const auto per_tile = [](const std::string& name) {
        const auto it = g_results.find(name);
        return it == g_results.end() || it->second.ns_per_pass <= 0
                   ? 0.0
                   : it->second.ns_per_pass / it->second.tiles;
    };
    fmt::print("\n");
    if (g_biome_ns > 0) {
        double worst = 0;
        for (const int zoom : {0, 3, 6})
            worst = std::max(worst, per_tile(frame_name(zoom, true, 10)));
        const double r = worst / g_biome_ns;
        fmt::print(
            "surface frame per visible tile vs one uncached biome_at ({:.1f} ns): worst {:.1f} ns, {:.2f}x "
            "(target: at most 5x) {}\n",
            g_biome_ns, worst, r, r <= 5.0 ? "met" : "MISSED");
        // The same with each overlay on: its sampler runs over every visible tile too.
        for (int overlay = 0; overlay < 10; ++overlay) {
            double worst_with = 0;
            for (const int zoom : {0, 3, 6})
                worst_with = std::max(worst_with, per_tile(frame_name(zoom, true, overlay)));
            if (worst_with <= 0) continue;
            const double rw = worst_with / g_biome_ns;
            fmt::print("  with the {} overlay: worst {:.1f} ns, {:.2f}x (target: at most 5x) {}\n",
                       overlay_name(overlay), worst_with, rw, rw <= 5.0 ? "met" : "MISSED");
        }
    }
    for (const bool surface : {true, false}) {
        const double a = per_tile(frame_name(6, surface, 10)), b = per_tile(frame_name(3, surface, 10));
        if (a > 0 && b > 0)
            fmt::print("{} frame, level 6 vs level 3 per tile: {:.2f}x (target: at most 1.5x) {}\n",
                       surface ? "surface" : "underground", a / b, a / b <= 1.5 ? "met" : "MISSED");
    }
    fmt::print("allocations per frame after the first, worst view: {:.2f} (target: 0) {}\n", worst_allocs,
               worst_allocs == 0 ? "met" : "MISSED");
    fmt::print("\n{:<28} {:>12} {:>12} {:>8} {:>8}\n", "render", "renderer ms", "blit ms", "images", "ratio");
    for (const auto& [name, r] : g_render) {
        if (r.render_ns <= 0 || r.blit_ns <= 0) continue;
        const double ratio = r.render_ns / r.blit_ns;
        fmt::print("{:<28} {:>12.2f} {:>12.2f} {:>8.0f} {:>7.2f}x (target: at most 1.5x) {}\n", name,
                   r.render_ns / 1e6, r.blit_ns / 1e6, r.images, ratio, ratio <= 1.5 ? "met" : "MISSED");
        if (r.widened_ns > 0)
            fmt::print("{:<28} {:>12} {:>12.2f} {:>8} {:>7.2f}x of the plain blits\n",
                       "  the same stretched 1 px", "", r.widened_ns / 1e6, "", r.widened_ns / r.blit_ns);
    }
    return 0;
}

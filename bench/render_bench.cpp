// The draw-queue renderer against the bare SDL calls it makes: 5,000 drawing commands (filled and
// outlined rectangles, images, texts, clips) on one software renderer, once through the core's queue and
// the renderer, once as the same SDL calls issued directly. Targets: the renderer takes at most 1.5x
// the direct calls, and a steady frame creates no texture.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/base/draw/draw_queue.h"
#include "ratio_reporter.h"
#include "render/draw_queue_renderer.h"
#include "tests/common/temp_dir.h"

namespace quarvane {
namespace {

// Rect keeps every rectangle inside these bounds.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kCommands = 5000;

// Filled by Collector and BM_Renderer, then read by main after all runs.
double g_renderer_ns = 0;
double g_direct_ns = 0;
std::size_t g_textures_per_frame = 0;

// One SDL setup shared by both benchmarks, so both draw with the same software renderer, font and
// icon.
struct Scene {
    SDL_Surface* surface = nullptr;
    FontAndRenderer context;
    quarvane::test::TempDir temp;
    std::string image_path;

    Scene() {
        // The dummy video driver needs no display; it must be set before SDL_Init reads it.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        TTF_Init();
        // The software renderer draws into this in-memory surface.
        surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
        context.renderer = SDL_CreateSoftwareRenderer(surface);
        context.font = TTF_OpenFont(QUARVANE_TEST_FONT, kFontSize);
        // A 32 × 32 icon, written once among the temporary files.
        image_path = temp.file("icon.png");
        // Written to a file so the renderer can load it by path through LoadImage, as BM_DirectSdl
        // does with IMG_Load.
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(icon, nullptr, SDL_MapRGBA(icon->format, 200, 120, 40, 255));
        IMG_SavePNG(icon, image_path.c_str());
        SDL_FreeSurface(icon);
    }
    // The renderer is destroyed before the surface it draws into.
    ~Scene() {
        SDL_DestroyRenderer(context.renderer);
        if (context.font != nullptr) TTF_CloseFont(context.font);
        SDL_FreeSurface(surface);
    }
};

// Built on first use by whichever benchmark runs first, and kept until exit.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Fields go x, width, y, height, as BM_DirectSdl reads them. x is (i·37) mod 1,216 and y is (i·53)
// mod 688, so a 48 × 24 box always fits inside 1280 × 720; for i = 40, x = 264 and y = 56.
draw::PixelRect Rect(int i) {
    return {(i * 37) % (kWidth - 64), 48, (i * 53) % (kHeight - 32), 24};
}

// The frame's commands, in the core's form; image 0 and text slot 0 exist already.
void QueueFrame(draw::DrawQueue& q) {
    // i % 5 picks the kind, so each of the five kinds gets 1,000 commands.
    for (int i = 0; i < kCommands; ++i) {
        // The cast gives the red channel i modulo 256; i = 300 gives 44.
        const draw::Color c{static_cast<std::uint8_t>(i), 120, 200, 200};
        switch (i % 5) {
        case 0:
            q.push(draw::FillRect{Rect(i), c});
            break;
        case 1:
            q.push(draw::DrawRectOutline{Rect(i), c});
            break;
        case 2:
            q.push(draw::DrawImage{Rect(i), 0, c, draw::YFrom::bottom});
            break;
        case 3:
            q.push(draw::DrawText{Rect(i), 0, c, draw::XFrom::center});
            break;
        default:
            // Among i % 5 == 4, even i clip to the full screen and odd i clear the clip; i = 4
            // clips and i = 9 clears.
            q.push(draw::SetClip{i % 2 ? std::optional<draw::PixelRect>{}
                                       : draw::PixelRect{0, kWidth, 0, kHeight}});
            break;
        }
    }
}

// Image 0 and text slot 0 are loaded and drawn once before timing, and the texture count is read
// after that, so only textures made by steady frames count.
void BM_Renderer(benchmark::State& state) {
    Scene& scene = TheScene();
    draw::DrawQueue queue;
    queue.set_screen({0, kWidth, 0, kHeight});
    DrawQueueRenderer renderer(&scene.context, reinterpret_cast<::DrawQueue*>(&queue), false, 0.9f);
    queue.push(draw::LoadImage{scene.image_path, 0});
    queue.push(draw::RenderText{"Market", 0});
    renderer.Run();
    const std::size_t created = renderer.TexturesCreated();
    std::size_t frames = 0;
    for (auto _ : state) {
        // Queueing the frame is paused out of the timing, so only the renderer's Run and the flush
        // are measured.
        state.PauseTiming();
        QueueFrame(queue);
        state.ResumeTiming();
        renderer.Run();
        // SDL_RenderFlush makes batched drawing happen now, so the time includes it.
        SDL_RenderFlush(scene.context.renderer);
        ++frames;
    }
    // The setup's textures are subtracted, and the rest is divided by the frame count.
    g_textures_per_frame = frames > 0 ? (renderer.TexturesCreated() - created) / frames : 0;
}
BENCHMARK(BM_Renderer)->Unit(benchmark::kMicrosecond);

// The same SDL calls with every destination worked out beforehand.
void BM_DirectSdl(benchmark::State& state) {
    Scene& scene = TheScene();
    SDL_Renderer* r = scene.context.renderer;
    draw::DrawQueue unused;
    // Used only for FitImage and FitText, so the direct calls land on the destinations the
    // renderer would compute; its queue is never filled.
    DrawQueueRenderer fitter(&scene.context, reinterpret_cast<::DrawQueue*>(&unused), false, 0.9f);
    // The icon and text textures are made once before the loop, as the renderer made its image and
    // text slot during setup.
    SDL_Surface* icon_surface = IMG_Load(scene.image_path.c_str());
    SDL_Texture* icon = SDL_CreateTextureFromSurface(r, icon_surface);
    SDL_FreeSurface(icon_surface);
    SDL_Surface* text_surface =
        TTF_RenderUTF8_Blended_Wrapped(scene.context.font, "Market", SDL_Color{255, 255, 255, 255}, 0);
    SDL_Texture* text = SDL_CreateTextureFromSurface(r, text_surface);
    // The text size is kept before the surface is freed, because FitText needs it.
    const int tw = text_surface->w, th = text_surface->h;
    SDL_FreeSurface(text_surface);

    // Kinds 0 to 3 follow i % 5; 4 is the full-screen clip and 5 the cleared clip.
    struct Call {
        int kind;
        SDL_Rect rect;
        SDL_Color color;
    };
    std::vector<Call> calls;
    for (int i = 0; i < kCommands; ++i) {
        const draw::PixelRect p = Rect(i);
        SDL_Rect rect{p.x, p.y, p.width, p.height};
        const SDL_Color c{static_cast<Uint8>(i), 120, 200, 200};
        if (i % 5 == 2) rect = fitter.FitImage(32, 32, rect, 2);
        if (i % 5 == 3) rect = fitter.FitText(tw, th, 1, rect, 1);
        // i % 5 == 4 becomes 4 for even i and 5 for odd i, matching QueueFrame's clip choice; i =
        // 4 gives 4 and i = 9 gives 5.
        calls.push_back({i % 5 == 4 ? 4 + i % 2 : i % 5, rect, c});
    }
    const SDL_Rect screen{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        // Set once per frame, since every later call draws with blending.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        for (const Call& call : calls) {
            switch (call.kind) {
            case 0:
                SDL_SetRenderDrawColor(r, call.color.r, call.color.g, call.color.b, call.color.a);
                SDL_RenderFillRect(r, &call.rect);
                break;
            case 1:
                SDL_SetRenderDrawColor(r, call.color.r, call.color.g, call.color.b, call.color.a);
                SDL_RenderDrawRect(r, &call.rect);
                break;
            case 2:
            case 3: {
                SDL_Texture* t = call.kind == 2 ? icon : text;
                // The icon and text textures are shared by many calls, so colour and alpha
                // modulation are set before each copy.
                SDL_SetTextureColorMod(t, call.color.r, call.color.g, call.color.b);
                SDL_SetTextureAlphaMod(t, call.color.a);
                SDL_RenderCopy(r, t, nullptr, &call.rect);
                break;
            }
            case 4:
                SDL_RenderSetClipRect(r, &screen);
                break;
            default:
                SDL_RenderSetClipRect(r, &screen); // the queue turns "no clip" into the screen
                break;
            }
        }
        // Flushing each frame, as BM_Renderer does, keeps the two times comparable.
        SDL_RenderFlush(r);
    }
    SDL_DestroyTexture(icon);
    SDL_DestroyTexture(text);
}
BENCHMARK(BM_DirectSdl)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::ConsoleReporter {
public:
    // Both benchmarks report in microseconds, so multiplying by 1e3 gives nanoseconds per frame.
    // starts_with also matches names with any suffix the library adds.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const double ns = run.GetAdjustedRealTime() * 1e3;
            if (run.benchmark_name().starts_with("BM_Renderer")) g_renderer_ns = ns;
            if (run.benchmark_name().starts_with("BM_DirectSdl")) g_direct_ns = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    Collector reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // Prints only when both benchmarks ran.
    if (g_renderer_ns > 0 && g_direct_ns > 0)
        fmt::print(
            "\n5,000 commands: renderer {:.0f} us, {:.2f}x the direct SDL calls (target: at most 1.5x); "
            "{} textures created per steady frame (target: 0)\n",
            g_renderer_ns / 1e3, g_renderer_ns / g_direct_ns, g_textures_per_frame);
    return 0;
}

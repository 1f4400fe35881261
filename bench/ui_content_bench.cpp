// The shipped UI definitions at rest: a playing HUD frame (treasury bar, time-scale bar, palettes and
// the query panel, whose texts the game sets again every frame) queues no text and no image upload
// and allocates nothing, and reopening a screen loads no image again. The HUD frame is timed against
// the same frame without the per-frame text refresh, measured in the same run.
#include "bench/count_allocations.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/menus/time_scale_ui.h"
#include "core/ui/ui_state.h"
#include "tests/content/ui_uploads.h"

namespace quarvane {
namespace {

using bench_support::g_allocations;
using content::drain;
using content::Uploads;

// Benchmarks the shipped UI definitions as a playing HUD: it loads them, hides the "main - back"
// node and shows the query panel and its stem. The HUD benchmark draws warm frames, rewriting the
// same texts, colours and time-scale choice each frame when its argument is 1 and skipping that
// when it is 0, and counts image loads, text renders and allocations per frame. A second benchmark
// shows and hides the settings panel and the pause backdrop on alternate frames and counts image
// loads. main prints the refresh run's time against the baseline and reports the counts against
// their zero targets.
std::unique_ptr<UiState> shipped_hud() {
    auto ui = UiState::load(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2");
    ui->set_shown(ui->index_of("main - back"), false);
    ui->set_shown(ui->index_of("query - panel"), true);
    ui->set_shown(ui->index_of("query - stem"), true);
    return ui;
}

// What the game and the query tool write every frame, with unchanged values.
struct HudTexts {
    // Every name is resolved to a node index once here, so the per-frame set does no name lookup.
    explicit HudTexts(UiState& ui)
        : balance(ui.index_of("treasury - balance - value")),
          revenues(ui.index_of("treasury - revenues - value")),
          expenses(ui.index_of("treasury - expenses - value")), coords(ui.index_of("query - coords")),
          name(ui.index_of("query - name")), power(ui.index_of("query - power provide - value")),
          road(ui.index_of("query - traffic - road aggregate - value")) {}
    // Writes values identical to the previous frame's, so the UI should see no change and queue no
    // new text render.
    void set(UiState& ui, TimeScaleUi& time_scale) const {
        ui.set_text(balance, "100,000");
        ui.set_text(revenues, "1,250");
        ui.set_text(expenses, "980");
        ui.set_text_color(expenses, {255, 255, 255, 255});
        ui.set_text(coords, "(-3, 12)");
        ui.set_text(name, "Coal Power Plant");
        ui.set_text(power, "30 / 120");
        ui.set_text_color(power, {128, 255, 0, 255});
        ui.set_text(road, "42%");
        // Picks the same time-scale entry each frame, so the time-scale bar is part of the
        // unchanged per-frame refresh.
        time_scale.set_active(ui, 1);
    }
    std::size_t balance, revenues, expenses, coords, name, power, road;
};

// Filled only by the refresh run and read by main after all benchmarks finish.
Uploads g_hud_uploads;
double g_hud_frames = 0;
double g_hud_allocations = 0;
Uploads g_reopen_uploads;

void BM_ShippedHudFrameAtRest(benchmark::State& state) {
    auto ui = shipped_hud();
    TimeScaleUi time_scale(*ui);
    const HudTexts texts(*ui);
    // Argument 0 is the baseline that draws without the text refresh; argument 1 rewrites the
    // texts every frame.
    const bool refresh = state.range(0) != 0;
    // Three warm-up frames take the first-frame image loads and text renders, so the timed loop
    // counts only what a frame at rest queues.
    for (int i = 0; i < 3; ++i) {
        texts.set(*ui, time_scale);
        ui->resize_and_draw(1920, 1080);
        drain(*ui);
    }
    Uploads uploads;
    std::uint64_t frames = 0;
    // The allocation count covers the whole timed loop, including drain and the text refresh, and
    // is divided by frames to get a per-frame figure.
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        if (refresh) texts.set(*ui, time_scale);
        ui->resize_and_draw(1920, 1080);
        const Uploads n = drain(*ui);
        uploads += n;
        ++frames;
    }
    const double allocations = static_cast<double>(g_allocations.load() - before);
    state.counters["image_loads"] = static_cast<double>(uploads.images);
    state.counters["text_renders"] = static_cast<double>(uploads.texts);
    state.counters["allocs_per_frame"] = allocations / static_cast<double>(frames);
    // Only the refresh run is kept, because the HUD targets in main concern the frame that
    // rewrites its texts.
    if (refresh) {
        g_hud_uploads = uploads;
        g_hud_frames = static_cast<double>(frames);
        g_hud_allocations = allocations;
    }
}
BENCHMARK(BM_ShippedHudFrameAtRest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ShippedScreenReopened(benchmark::State& state) {
    auto ui = shipped_hud();
    const std::size_t settings = ui->index_of("settings - panel");
    const std::size_t pause = ui->index_of("pause menu - backdrop");
    ui->resize_and_draw(1920, 1080);
    drain(*ui);
    Uploads uploads;
    bool open = false;
    for (auto _ : state) {
        // open flips every iteration, so one frame shows both screens and the next hides them;
        // images loaded by an earlier opening must not be loaded again.
        open = !open;
        ui->set_shown(settings, open);
        ui->set_shown(pause, open);
        ui->resize_and_draw(1920, 1080);
        const Uploads n = drain(*ui);
        uploads += n;
    }
    state.counters["image_loads"] = static_cast<double>(uploads.images);
    g_reopen_uploads = uploads;
}
BENCHMARK(BM_ShippedScreenReopened)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // The names carry the Arg suffix, so "/0" is the baseline and "/1" is the refresh run.
    const double base = reporter.time("BM_ShippedHudFrameAtRest/0");
    const double hud = reporter.time("BM_ShippedHudFrameAtRest/1");
    // The frames check guards the per-frame division below.
    if (base > 0 && hud > 0 && g_hud_frames > 0) {
        fmt::print("\nShipped HUD frame at rest: {:.1f} us, {:.2f}x the frame without its text refresh\n",
                   hud * 1e6, hud / base);
        fmt::print("Over {:.0f} frames: {} image loads, {} text renders, {:.2f} allocations per frame "
                   "(target: 0, 0, 0)\n",
                   g_hud_frames, g_hud_uploads.images, g_hud_uploads.texts, g_hud_allocations / g_hud_frames);
    }
    if (reporter.time("BM_ShippedScreenReopened") > 0)
        fmt::print("Settings and pause menu reopened: {} image loads (target: 0)\n", g_reopen_uploads.images);
    return 0;
}

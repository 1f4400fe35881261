// The UI's per-frame work on trees of 200 and 2,000 nodes: drawing the whole tree into the draw queue
// (drained as the front end drains it) and hit-testing the pointer. Targets: the 2,000-node tree costs
// at most 12x the 200-node tree for each; a warm frame allocates nothing (operator new is counted) and
// queues no RenderText or LoadImage when nothing changed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"

#include "count_allocations.h"
#include "ratio_reporter.h"

using bench_support::g_allocations;

namespace quarvane {
namespace {

std::string area(double fx, int px, double fw, int pw, double fy, int py, double fh, int ph) {
    return fmt::format("(x_axis: (from: (frac: {}, px: {}), dist: (frac: {}, px: {})), "
                       "y_axis: (from: (frac: {}, px: {}), dist: (frac: {}, px: {})))",
                       fx, px, fw, pw, fy, py, fh, ph);
}

// Panels of ten nodes laid out in a grid over a 1920 × 1080 screen: a clipping panel holding a scrolling
// list of six rows (text, icon, hover style), a tooltip on the first row and a title.
std::string tree_text(int nodes) {
    const int panels = nodes / 10;
    const int columns = panels >= 100 ? 20 : 10;
    const int rows = (panels + columns - 1) / columns;
    std::string text = "{\n";
    for (int p = 0; p < panels; ++p) {
        const double fx = static_cast<double>(p % columns) / columns;
        const double fy = static_cast<double>(p / columns) / rows;
        text += fmt::format(
            "\"panel {0}\": SimpleButton(clip_contents: true, default: (area: {1}, fill_color: (20, 20, 30, "
            "200),"
            " border_color: (200, 200, 200, 255))),\n"
            "\"panel {0} - list\": AutoStacker(within: \"panel {0}\", behavior: VerticalScroll),\n"
            "\"panel {0} - title\": SimpleButton(within: \"panel {0}\", text: \"Panel {2}\", z: 3,"
            " default: (area: {3})),\n",
            p, area(fx, 2, 1.0 / columns, -4, fy, 2, 1.0 / rows, -4), p % 25, area(0, 0, 1, 0, 0, 0, 0, 12));
        for (int r = 0; r < 6; ++r) {
            text += fmt::format(
                "\"panel {0} - row {1}\": SimpleButton(within: \"panel {0} - list\", ordering: {1},"
                " text: \"Row {1}\", text_align: left, default: (area: {2},"
                " image_path: \"ui/icon{3}.png\"), while_hovered: (fill_color: (60, 60, 90, 255))),\n",
                p, r, area(0, 0, 1, 0, 0, 0, 0, 24), r % 4);
        }
        text += fmt::format(
            "\"panel {0} - tip\": SimpleButton(within: \"panel {0}\", tooltip_of: \"panel {0} - row 0\","
            " z: 9, text: \"A row\", allow_clicks_thru: true, default: (area: {1},"
            " fill_color: (0, 0, 0, 255))),\n",
            p, area(0, 10, 0, 120, 0, 30, 0, 20));
    }
    return text + "}\n";
}

struct Figures {
    double draw_ns = 0;
    double hit_ns = 0;
    double allocations_per_frame = -1;
    double uploads_per_frame = -1;
};
std::map<int, Figures> g_figures;

std::unique_ptr<UiState> make_ui(int nodes) {
    auto defs = parse_ui_def_text(tree_text(nodes));
    if (!defs) {
        std::fprintf(stderr, "bad generated tree: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    return std::make_unique<UiState>(*defs);
}

// Drains the queue the way the front end does; counts texture uploads (LoadImage and RenderText).
std::uint64_t drain(UiState& ui) {
    std::uint64_t uploads = 0;
    ::DrawCommand c;
    while (draw_queue_pop(to_flat(&ui.draw_queue()), &c)) {
        uploads += c.kind == DRAW_LOAD_IMAGE || c.kind == DRAW_RENDER_TEXT;
        draw_queue_free_command(&c);
    }
    return uploads;
}

void BM_Draw(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto ui = make_ui(nodes);
    ui->hover(20, 40); // a hovered row and its tooltip
    for (int i = 0; i < 3; ++i) {
        ui->resize_and_draw(1920, 1080);
        drain(*ui);
    }
    std::uint64_t frames = 0;
    std::uint64_t uploads = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        ui->resize_and_draw(1920, 1080);
        uploads += drain(*ui);
        ++frames;
    }
    const std::uint64_t allocations = g_allocations.load() - before;
    auto& f = g_figures[nodes];
    f.allocations_per_frame = static_cast<double>(allocations) / static_cast<double>(frames);
    f.uploads_per_frame = static_cast<double>(uploads) / static_cast<double>(frames);
    state.counters["allocs_per_frame"] = f.allocations_per_frame;
    state.counters["uploads_per_frame"] = f.uploads_per_frame;
    state.counters["nodes"] = static_cast<double>(ui->node_count());
}
BENCHMARK(BM_Draw)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto ui = make_ui(nodes);
    ui->resize_and_draw(1920, 1080);
    drain(*ui);
    int i = 0;
    for (auto _ : state) {
        // A pointer sweeping the screen, so hits, misses and every depth of the tree are met.
        const int x = (i * 97) % 1920;
        const int y = (i * 53) % 1080;
        benchmark::DoNotOptimize(ui->hover(x, y));
        ++i;
    }
}
BENCHMARK(BM_HitTest)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Per-iteration times, read back after the run.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            const double ns = run.GetAdjustedRealTime() * 1e3; // reported in microseconds
            const int nodes = name.ends_with("/2000") ? 2000 : 200;
            if (name.starts_with("BM_Draw")) g_figures[nodes].draw_ns = ns;
            if (name.starts_with("BM_HitTest")) g_figures[nodes].hit_ns = ns;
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

    if (!g_figures.contains(200) || !g_figures.contains(2000)) return 0;
    const Figures& small = g_figures.at(200);
    const Figures& large = g_figures.at(2000);
    if (small.draw_ns > 0 && large.draw_ns > 0) {
        fmt::print("\nDraw: 2,000 nodes {:.1f} us, {:.2f}x the 200-node tree (target: at most 12x)\n",
                   large.draw_ns / 1e3, large.draw_ns / small.draw_ns);
        fmt::print("Warm frame: {:.2f} allocations and {:.2f} texture uploads per frame at 2,000 nodes "
                   "(target: 0 and 0)\n",
                   large.allocations_per_frame, large.uploads_per_frame);
    }
    if (small.hit_ns > 0 && large.hit_ns > 0) {
        fmt::print("Hit test: 2,000 nodes {:.2f} us, {:.2f}x the 200-node tree (target: at most 12x)\n",
                   large.hit_ns / 1e3, large.hit_ns / small.hit_ns);
    }
    return 0;
}

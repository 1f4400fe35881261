// Reading UI definition text: about 1 MB of generated definitions, read typed (as the UI loader
// does) and as a generic value tree. Target: at least 50 MB/s for the typed read.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/ui/ron_parser.h"
#include "core/ui/ui_defs.h"

namespace {

using namespace quarvane;

// Definitions shaped like the hand-written ones: stackers, buttons with styles, rectangles,
// colours in several bases, comments.
std::string generate_ui_text(std::size_t target_bytes) {
    std::string text = "// generated UI definitions\n{\n";
    for (int i = 0; text.size() < target_bytes; ++i) {
        if (i % 10 == 0) {
            text += fmt::format("    \"screen {} - list\": AutoStacker(\n        within: \"screen {}\",\n"
                                "        behavior: VerticalScroll,\n    ),\n",
                                i, i / 10);
            continue;
        }
        text +=
            fmt::format("    /* button {} */\n"
                        "    \"screen {} - button {}\": SimpleButton(\n"
                        "        within: \"screen {} - list\",\n"
                        "        ordering: {},\n"
                        "        z: 2,\n"
                        "        text: \"Button number {} \\u{{e9}}\",\n"
                        "        text_align: left,\n"
                        "        text_color: (0xFF, 0o377, {}, 255),\n"
                        "        default: (\n"
                        "            area: (\n"
                        "                x_axis: (from: (frac: 0.{}, px: -{}), dist: (frac: 0.5, px: 120)),\n"
                        "                y_axis: (from: (frac: 0.0, px: {}), dist: (frac: 0.0, px: 36)),\n"
                        "            ),\n"
                        "            fill_color: Some((20, 30, 40, 200)),\n"
                        "            image_path: \"ui/button_{}.png$tint\", // the face\n"
                        "        ),\n"
                        "        while_hovered: (border_color: (255, 255, 0, 255)),\n"
                        "        while_active: (fill_color: None),\n"
                        "        allow_clicks_thru: false,\n"
                        "    ),\n",
                        i, i / 10, i, i / 10, i % 10, i, i % 256, i % 97, i % 13, i * 4, i % 7);
    }
    text += "}\n";
    return text;
}

const std::string& ui_text() {
    static const std::string text = generate_ui_text(1 << 20);
    return text;
}

void BM_UiDefinitionsTyped(benchmark::State& state) {
    const std::string& text = ui_text();
    for (auto _ : state) {
        auto nodes = parse_ui_def_text(text);
        if (!nodes) state.SkipWithError(nodes.error().to_string().c_str());
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UiDefinitionsTyped)->Unit(benchmark::kMillisecond);

void BM_UiDefinitionsValueTree(benchmark::State& state) {
    const std::string& text = ui_text();
    for (auto _ : state) {
        auto value = ron::parse_value(text, ron::Config::ui_definitions());
        if (!value) state.SkipWithError(value.error().to_string().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UiDefinitionsValueTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::printf("UI definition text: %zu bytes (target: typed read at least 50 MB/s)\n", ui_text().size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

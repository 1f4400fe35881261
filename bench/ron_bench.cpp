// Reading UI definition text: about 1 MB of generated definitions, read typed (as the UI loader
// does) and as a generic value tree. Target: at least 50 MB/s for the typed read. As a baseline in
// the same run, the JSON reader reads the same definitions written as JSON (about the same size)
// into its value tree; the notation's value tree should be within 2x of it.
#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/base/json/value.h"
#include "core/base/ron/parser.h"
#include "core/ui/ui_defs.h"

namespace {

using namespace quarvane;

// Definitions shaped like the hand-written ones: stackers, buttons with styles, rectangles,
// colours in several bases, comments.
std::string generate_ui_text(std::size_t target_bytes) {
    // Appends definitions until the text reaches target_bytes, so it ends past the target by less
    // than one definition plus the closing brace. Every tenth i is an AutoStacker, and the rest
    // are SimpleButtons whose fields vary with i.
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

// The same definitions in JSON: records as objects, variants externally tagged, colours as arrays.
std::string generate_json_text(std::size_t target_bytes) {
    // Writes the button fields in JSON form. Each variant is an object whose single key is the
    // type name, options become an array or null, enum words become strings, the 255 literals are
    // decimal, and the comments are dropped.
    std::string text = "{\n";
    for (int i = 0; text.size() < target_bytes; ++i) {
        // JSON allows no trailing comma, so the separator goes before each record after the first.
        if (i > 0) text += ",\n";
        if (i % 10 == 0) {
            text += fmt::format(
                "    \"screen {} - list\": {{\"AutoStacker\": {{\n        \"within\": \"screen {}\",\n"
                "        \"behavior\": \"VerticalScroll\"\n    }}}}",
                i, i / 10);
            continue;
        }
        text += fmt::format("    \"screen {} - button {}\": {{\"SimpleButton\": {{\n"
                            "        \"within\": \"screen {} - list\",\n"
                            "        \"ordering\": {},\n"
                            "        \"z\": 2,\n"
                            "        \"text\": \"Button number {} \\u00e9\",\n"
                            "        \"text_align\": \"left\",\n"
                            "        \"text_color\": [255, 255, {}, 255],\n"
                            "        \"default\": {{\n"
                            "            \"area\": {{\n"
                            "                \"x_axis\": {{\"from\": {{\"frac\": 0.{}, \"px\": -{}}}, "
                            "\"dist\": {{\"frac\": 0.5, "
                            "\"px\": 120}}}},\n"
                            "                \"y_axis\": {{\"from\": {{\"frac\": 0.0, \"px\": {}}}, "
                            "\"dist\": {{\"frac\": 0.0, "
                            "\"px\": 36}}}}\n"
                            "            }},\n"
                            "            \"fill_color\": [20, 30, 40, 200],\n"
                            "            \"image_path\": \"ui/button_{}.png$tint\"\n"
                            "        }},\n"
                            "        \"while_hovered\": {{\"border_color\": [255, 255, 0, 255]}},\n"
                            "        \"while_active\": {{\"fill_color\": null}},\n"
                            "        \"allow_clicks_thru\": false\n"
                            "    }}}}",
                            i / 10, i, i / 10, i % 10, i, i % 256, i % 97, i % 13, i * 4, i % 7);
    }
    text += "\n}\n";
    return text;
}

const std::string& json_text() {
    // 1 << 20 is 1,048,576 bytes. The static builds the text once, so generation never falls
    // inside a timed loop.
    static const std::string text = generate_json_text(1 << 20);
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
        // A parse failure marks the run with the parser's message, so no rate is reported for text
        // that did not read.
        if (!nodes) state.SkipWithError(nodes.error().to_string().c_str());
        benchmark::DoNotOptimize(nodes);
    }
    // Bytes per iteration times iterations gives the library's bytes-per-second column for this
    // text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UiDefinitionsTyped)->Unit(benchmark::kMillisecond);

void BM_UiDefinitionsValueTree(benchmark::State& state) {
    const std::string& text = ui_text();
    for (auto _ : state) {
        // The same text, read into a generic value tree instead of typed nodes.
        auto value = ron::parse_value(text, ron::Config::ui_definitions());
        if (!value) state.SkipWithError(value.error().to_string().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UiDefinitionsValueTree)->Unit(benchmark::kMillisecond);

// The project's JSON reader on the JSON text serves as the baseline for the notation's value tree.
void BM_JsonValueTreeBaseline(benchmark::State& state) {
    const std::string& text = json_text();
    for (auto _ : state) {
        auto value = json::parse(text);
        if (!value) state.SkipWithError("JSON baseline text does not parse");
        benchmark::DoNotOptimize(value);
    }
    // Uses the JSON text's own size, so the rates stay comparable though the two texts differ in
    // length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonValueTreeBaseline)->Unit(benchmark::kMillisecond);

// Megabytes per second of `read` over `text`, the best of a few rounds.
template <class F>
double throughput(const std::string& text, F&& read) {
    // Each round times 10 back-to-back reads and converts them to decimal megabytes per second.
    // The best of 5 rounds is kept, which discounts rounds slowed by other work. 1,048,600 bytes
    // read 10 times in 0.2 s gives 10 × 1.0486 / 0.2 ≈ 52.4 MB/s.
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kReads = 10;
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(read(text));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, kReads * static_cast<double>(text.size()) / 1e6 / took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // Calling ui_text here builds the text before any timing starts.
    std::printf("UI definition text: %zu bytes (target: typed read at least 50 MB/s)\n", ui_text().size());
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the program with status 1 after the library has reported them.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // These measurements run outside the library, after its table. Each lambda returns only
    // whether the read succeeded, so building the result is timed but nothing is kept.
    const double typed =
        throughput(ui_text(), [](const std::string& t) { return parse_ui_def_text(t).has_value(); });
    const double tree = throughput(ui_text(), [](const std::string& t) {
        return ron::parse_value(t, ron::Config::ui_definitions()).has_value();
    });
    const double json_tree =
        throughput(json_text(), [](const std::string& t) { return json::parse(t).has_value(); });
    std::printf("object notation, typed:      %8.1f MB/s (target >= 50)\n", typed);
    std::printf("object notation, value tree: %8.1f MB/s\n", tree);
    std::printf("JSON (%zu bytes), value tree: %8.1f MB/s\n", json_text().size(), json_tree);
    // Above 1 means JSON's tree reads faster; the target allows it up to twice the notation's
    // rate.
    std::printf("JSON / object notation value tree: %.2fx (target <= 2)\n", json_tree / tree);
    benchmark::Shutdown();
    return 0;
}

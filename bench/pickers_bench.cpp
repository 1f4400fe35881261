// The pickers over large save directories. Targets: opening the load picker over 2,000 saves costs at
// most 15x what it costs over 200 (listing and sorting dominate); a save-picker step whose typed name
// did not change costs within 2x over 2,000 saves of what it costs over 200, allocates nothing
// (operator new is counted) and queues no drawing command (no text becomes a texture).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/menus/load_picker.h"
#include "core/menus/save_picker.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

#include "count_allocations.h"
#include "ratio_reporter.h"
#include "tests/common/temp_dir.h"

using bench_support::g_allocations;

namespace quarvane {
namespace {

// Writes one SimpleButton definition whose default area is in plain pixels. Both fractions are
// 0.0, x starts at px `x` and spans `w`, and y starts at px `y` and spans `h`, so the arguments
// reach the format in the order x, w, y, h. button("a", 1500, 60, 200, 40, "b") gives within "b",
// x from 1500 across 200, and y from 60 across 40. `extra` is pasted straight before "default:",
// so it must end in ", ".
std::string button(const std::string& name, int x, int y, int w, int h, const std::string& within,
                   const std::string& extra = "") {
    // An empty `within` leaves the field out rather than writing an empty parent name.
    return fmt::format(
        "\"{}\": SimpleButton({}{}default: (area: (x_axis: (from: (frac: 0.0, px: {}), dist: "
        "(frac: 0.0, px: {})), y_axis: (from: (frac: 0.0, px: {}), dist: (frac: 0.0, px: {}))))),\n",
        name, within.empty() ? "" : fmt::format("within: \"{}\", ", within), extra, x, w, y, h);
}

// Emits the nodes of one picker, each named "<screen> - <part>": a full-screen back panel, a
// vertical-scroll list inside it, an entry prototype inside the list, and the main button, cancel
// button and typable field on the back panel. For "save picker" the field is "save picker -
// typing", the name the save benchmarks look up with index_of, so renaming one means renaming the
// other.
std::string picker_defs(const std::string& screen, const std::string& main_button) {
    const std::string back = screen + " - back";
    // The back panel and the entry prototype start disabled through `extra`; the other nodes leave
    // start_enabled unset.
    return button(back, 0, 0, 1920, 1080, "", "start_enabled: false, ") + "\"" + screen +
           " - list\": AutoStacker(within: \"" + back + "\", behavior: VerticalScroll),\n" +
           button(screen + " - entry proto", 0, 0, 600, 20, screen + " - list", "start_enabled: false, ") +
           button(screen + " - " + main_button, 1500, 0, 200, 40, back) +
           button(screen + " - cancel button", 1500, 60, 200, 40, back) +
           button(screen + " - typing", 800, 0, 600, 40, back, "typable: true, ");
}

// Both pickers' nodes go into one brace-wrapped definition map, so a single UiState serves either
// picker.
std::unique_ptr<UiState> make_ui() {
    auto defs = parse_ui_def_text("{\n" + picker_defs("load picker", "load button") +
                                  picker_defs("save picker", "save button") + "}");
    // No benchmark can run without these definitions, so a parse failure prints the parser's
    // message and ends the process with status 1.
    if (!defs) {
        std::fprintf(stderr, "bad definitions: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    auto ui = std::make_unique<UiState>(*defs);
    // Sized to the 1920 × 1080 that the back panels span.
    ui->resize_and_draw(1920, 1080);
    return ui;
}

// `count` saves with names in no particular order, half of them in sub-directories.
class SaveDir {
public:
    // Each i makes one file. Even i go in the root and odd i go in "Folder <i % 7>", spreading
    // them over seven folders. Names with i % 3 == 0 lack the "old " prefix. For i = 3 the file is
    // "Folder 3/City <8 hex digits>.json.gz"; for i = 2 it is "old City <8 hex digits>.json.gz" in
    // the root. Only names and places vary, and every file holds one byte.
    explicit SaveDir(int count) {
        const std::filesystem::path& root = temp_.path();
        for (int i = 0; i < count; ++i) {
            // Unsigned multiplication wraps instead of overflowing. With an odd multiplier and a
            // 32-bit unsigned, distinct i give distinct values, so no two names collide.
            const unsigned mixed = static_cast<unsigned>(i) * 2654435761u;
            const std::filesystem::path dir = i % 2 == 0 ? root : root / fmt::format("Folder {}", i % 7);
            // Does nothing when the folder already exists, so revisiting a folder is harmless.
            std::filesystem::create_directories(dir);
            // The unnamed stream closes at the end of the statement, so each file is complete
            // before the next one is made.
            std::ofstream(dir / fmt::format("{}City {:08x}.json.gz", i % 3 == 0 ? "" : "old ", mixed)) << "x";
        }
    }
    std::string path() const { return temp_.path().string(); }

private:
    quarvane::test::TempDir temp_;
};

// Its save_game does nothing, so a step that would save writes nothing and the timing stays on the
// picker.
class NoSave final : public SaveGameAction {
public:
    void save_game(std::string, saves::RecentSaveRecord) override {}
};

// Keyed "<n> saves" by BM_SavePickerStepSameName and read by main after every run; a repeated run
// overwrites its entry.
std::map<std::string, double> g_allocs_per_step;
std::map<std::string, double> g_commands_per_step;

void BM_LoadPickerOpen(benchmark::State& state) {
    SaveDir saves(static_cast<int>(state.range(0)));
    auto ui = make_ui();
    LoadPicker picker = make_load_picker(*ui, saves.path());
    picker.open(*ui); // makes the entry nodes
    for (auto _ : state) {
        picker.open(*ui);
        // Each open's commands are popped and dropped so the queue does not grow across
        // iterations.
        while (ui->draw_queue().pop()) {
        }
    }
    // Shown beside the time as the number of saves the picker listed.
    state.counters["entries"] = static_cast<double>(picker.entries().size());
}
// main looks these runs up as "/200" and "/2000", so other sizes must be changed there too.
BENCHMARK(BM_LoadPickerOpen)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SavePickerStepSameName(benchmark::State& state) {
    SaveDir saves(static_cast<int>(state.range(0)));
    auto ui = make_ui();
    SavePicker picker(*ui, saves.path());
    NoSave game;
    picker.open(*ui, std::nullopt);
    // A listed name, so the step keeps one entry and the button's "Overwrite" lit.
    ui->set_text(ui->index_of("save picker - typing"),
                 picker.entries()[picker.entries().size() / 2].display_name);
    // One untimed step, with its commands drained, takes the first match and its drawing out of
    // the measurement, so every timed step sees an unchanged name.
    picker.step(*ui, game);
    while (ui->draw_queue().pop()) {
    }
    std::uint64_t steps = 0;
    // Read after setup, so only allocations made during the timed loop count.
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        picker.step(*ui, game);
        ++steps;
    }
    const std::string name = fmt::format("{} saves", state.range(0));
    // steps is zero only if the loop never ran, and the guard avoids dividing by zero; 0
    // allocations over 1,000,000 steps reports 0.00.
    g_allocs_per_step[name] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(steps == 0 ? 1 : steps);
    g_commands_per_step[name] =
        static_cast<double>(ui->draw_queue().size()) / static_cast<double>(steps == 0 ? 1 : steps);
    state.counters["allocs_per_step"] = g_allocs_per_step[name];
    state.counters["commands_per_step"] = g_commands_per_step[name];
    // Without a selection the typed name picked no entry, so the run would not measure the case it
    // names.
    if (!picker.selection()) state.SkipWithError("the typed name matched nothing");
}
BENCHMARK(BM_SavePickerStepSameName)->Arg(200)->Arg(2000);

// For comparison: a step after each keystroke, which matches afresh.
void BM_SavePickerStepNewName(benchmark::State& state) {
    SaveDir saves(static_cast<int>(state.range(0)));
    auto ui = make_ui();
    SavePicker picker(*ui, saves.path());
    NoSave game;
    picker.open(*ui, std::nullopt);
    const std::size_t typing = ui->index_of("save picker - typing");
    // The first and last listed names alternate, so every step sees a name different from the one
    // before and must match again.
    const std::string names[2] = {picker.entries()[0].display_name, picker.entries().back().display_name};
    std::size_t i = 0;
    for (auto _ : state) {
        ui->set_text(typing, names[i++ % 2]);
        picker.step(*ui, game);
        // Drained each time so commands from earlier steps do not pile up in the queue.
        while (ui->draw_queue().pop()) {
        }
    }
}
BENCHMARK(BM_SavePickerStepNewName)->Arg(200)->Arg(2000);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // Divides the 2,000-save time by the 200-save time; 2 ms and 20 ms give 10.00x, inside the 15x
    // target. Yields 0 when the 200-save run is missing.
    const auto ratio = [&](const std::string& base) {
        const double small = reporter.time(base + "/200");
        const double large = reporter.time(base + "/2000");
        return small > 0 ? large / small : 0.0;
    };
    // Each line prints only when its 200-save run happened, which a filter on the command line can
    // prevent.
    if (reporter.time("BM_LoadPickerOpen/200") > 0)
        fmt::print("load picker open: 2,000 saves {:.2f}x 200 (target: at most 15x)\n",
                   ratio("BM_LoadPickerOpen"));
    if (reporter.time("BM_SavePickerStepSameName/200") > 0)
        fmt::print("save picker step, same name: 2,000 saves {:.2f}x 200 (target: at most 2x)\n",
                   ratio("BM_SavePickerStepSameName"));
    // Only sizes that ran have entries, and both maps are filled together, so the commands lookup
    // finds the same key.
    for (const auto& [name, allocs] : g_allocs_per_step)
        fmt::print("save picker step, same name, {}: {:.2f} allocations, {:.2f} drawing commands per step "
                   "(target: 0 and 0)\n",
                   name, allocs, g_commands_per_step[name]);
    return 0;
}

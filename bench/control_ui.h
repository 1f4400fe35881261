#pragma once

// The least UI a game control needs, for the benchmarks that start games: the speed buttons, the
// loading screen, the tutorial's text and quit button, and the pause menu's player list.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

namespace quarvane::bench_support {

inline std::string control_ui_button(const std::string& name, int x) {
    return fmt::format(
        "\"{}\": SimpleButton(default: (area: (x_axis: (from: (frac: 0.0, px: {}), dist: (frac: 0.0, "
        "px: 100)), y_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 50))))),\n",
        name, x);
}

inline std::unique_ptr<UiState> make_control_ui() {
    std::string text = "{\n";
    int x = 0;
    for (const char* name : {"miscs - time=0", "miscs - time=1", "miscs - time=3", "miscs - time=10",
                             "loading screen - panel", "tutorial - text", "tutorial - quit"})
        text += control_ui_button(name, x += 100);
    text += control_ui_button("pause menu - player list - panel", x += 100);
    for (const auto& [node, within] : {std::pair{"entry proto", "panel"},
                                       {"entry proto - profile name", "entry proto"},
                                       {"entry proto - profile icon", "entry proto"}})
        text += fmt::format("\"pause menu - player list - {}\": SimpleButton(within: \"pause menu - player "
                            "list - {}\"),\n",
                            node, within);
    auto defs = parse_ui_def_text(text + "}");
    if (!defs) {
        std::fprintf(stderr, "bad definitions: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    return std::make_unique<UiState>(*defs);
}

} // namespace quarvane::bench_support

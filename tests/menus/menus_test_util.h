#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"
#include "tests/common/temp_dir.h"

namespace quarvane::test {

// One SimpleButton definition at pixel x, y (100 × 50), optionally within another node.
inline std::string button_def(const std::string& name, int x, int y, const std::string& within = "") {
    std::string def = "\"" + name + "\": SimpleButton(";
    if (!within.empty()) def += "within: \"" + within + "\", ";
    def += "default: (area: (x_axis: (from: (frac: 0.0, px: " + std::to_string(x) +
           "), dist: (frac: 0.0, px: 100)), y_axis: (from: (frac: 0.0, px: " + std::to_string(y) +
           "), dist: (frac: 0.0, px: 50))))),\n";
    return def;
}

// A UI built from definition entries, laid out on a 1920 × 1080 screen so that clicks hit.
inline std::unique_ptr<UiState> ui_of(const std::string& entries) {
    auto defs = parse_ui_def_text("{\n" + entries + "}");
    if (!defs) {
        ADD_FAILURE() << defs.error().to_string();
        return std::make_unique<UiState>(NodeDefMap{});
    }
    auto ui = std::make_unique<UiState>(*defs);
    ui->resize_and_draw(1920, 1080);
    while (ui->draw_queue().pop()) {
    }
    return ui;
}

} // namespace quarvane::test

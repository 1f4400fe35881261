#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/draw/draw_queue.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"
#include "tests/common/temp_dir.h"

namespace quarvane::test {

// A UI built from the text of one definition file.
inline std::unique_ptr<UiState> ui_from(std::string_view text) {
    auto defs = parse_ui_def_text(text);
    if (!defs) {
        ADD_FAILURE() << defs.error().to_string();
        return std::make_unique<UiState>(NodeDefMap{});
    }
    return std::make_unique<UiState>(*defs);
}

// Every command now queued, oldest first.
inline std::vector<draw::Command> drain(draw::DrawQueue& q) {
    std::vector<draw::Command> out;
    while (auto c = q.pop())
        out.push_back(std::move(*c));
    return out;
}

template <class T>
std::vector<T> only(const std::vector<draw::Command>& cmds) {
    std::vector<T> out;
    for (const auto& c : cmds)
        if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
    return out;
}

// A rectangle in the definitions' form: fractions of the parent plus unscaled pixels.
inline std::string area(double fx, int px, double fw, int pw, double fy, int py, double fh, int ph) {
    return "(x_axis: (from: (frac: " + std::to_string(fx) + ", px: " + std::to_string(px) +
           "), dist: (frac: " + std::to_string(fw) + ", px: " + std::to_string(pw) +
           ")), y_axis: (from: (frac: " + std::to_string(fy) + ", px: " + std::to_string(py) +
           "), dist: (frac: " + std::to_string(fh) + ", px: " + std::to_string(ph) + ")))";
}

// Pixels only: x, width, y, height at scale 1 inside the parent.
inline std::string px_area(int x, int w, int y, int h) {
    return area(0, x, 0, w, 0, y, 0, h);
}

// A fixed clock: the first draw at the epoch starts the pulse at phase 0.
inline constexpr UiClock::time_point kT0{};

// A button's entry in a definition file.
inline std::string button(const std::string& name, const std::string& fields) {
    return "\"" + name + "\": SimpleButton(" + fields + "),";
}

// A default area of pixels only (see px_area).
inline std::string at(int x, int w, int y, int h) {
    return "default: (area: " + px_area(x, w, y, h) + ")";
}

} // namespace quarvane::test

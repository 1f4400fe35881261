#pragma once

// A UI holding the two pickers' nodes, a temporary save directory, and clicks on nodes by name through
// the flat ui_click.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"
#include "menus_test_util.h"
#include "quarvane/flat/ui.h"

namespace quarvane::test {

// A button at pixel x, y of the given size, optionally hidden and within another node.
inline std::string sized_button(const std::string& name, int x, int y, int w, int h,
                                const std::string& within, const std::string& extra = "") {
    std::string def = "\"" + name + "\": SimpleButton(";
    if (!within.empty()) def += "within: \"" + within + "\", ";
    def += extra;
    def += "default: (area: (x_axis: (from: (frac: 0.0, px: " + std::to_string(x) +
           "), dist: (frac: 0.0, px: " + std::to_string(w) +
           ")), y_axis: (from: (frac: 0.0, px: " + std::to_string(y) +
           "), dist: (frac: 0.0, px: " + std::to_string(h) + "))))),\n";
    return def;
}

// One picker: a hidden full-screen back, a list stacking its entries down the left, and buttons on the
// right. `screen` is "load picker" or "save picker".
inline std::string picker_defs(const std::string& screen, const std::vector<std::string>& buttons,
                               bool typing) {
    const std::string back = screen + " - back";
    std::string defs = sized_button(back, 0, 0, 1920, 1080, "", "start_enabled: false, ");
    defs += "\"" + screen + " - list\": AutoStacker(within: \"" + back + "\", behavior: SimpleDown),\n";
    defs +=
        sized_button(screen + " - entry proto", 0, 0, 600, 20, screen + " - list", "start_enabled: false, ");
    int y = 0;
    for (const std::string& b : buttons) {
        defs += sized_button(screen + " - " + b, 1500, y, 200, 40, back);
        y += 60;
    }
    if (typing) defs += sized_button(screen + " - typing", 800, 0, 600, 40, back, "typable: true, ");
    return defs;
}

inline std::string load_picker_defs() {
    return picker_defs("load picker", {"load button", "cancel button"}, false);
}

inline std::string save_picker_defs() {
    return picker_defs("save picker", {"save button", "cancel button"}, true);
}

// Lays the UI out and clicks the middle of the named node; fails unless that node took the click.
inline void click_node(UiState& ui, const std::string& name) {
    ui.resize_and_draw(1920, 1080);
    while (ui.draw_queue().pop()) {
    }
    const auto index = ui.lookup(name);
    ASSERT_TRUE(index) << name;
    ASSERT_TRUE(ui.is_shown(*index)) << name << " is hidden";
    const draw::PixelRect r = ui.node_rect(*index);
    ASSERT_TRUE(::ui_click(to_flat(&ui), r.x + r.width / 2, r.y + r.height / 2)) << name;
    EXPECT_EQ(ui.pop_clicked_name(), name);
}

// The name of list entry i of a picker ("load picker" or "save picker", with a suffix for a copy).
inline std::string entry_name(const std::string& screen, std::size_t i, const std::string& suffix = "") {
    return screen + " - entry proto" + suffix + "index " + std::to_string(i);
}

// A save directory with files written by name (sub-directories made as needed).
class SaveDirFixture {
public:
    std::string dir() const { return dir_.path(); }
    void put(const std::string& rel) const {
        const std::filesystem::path p = std::filesystem::path(dir_.path()) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "x";
    }
    void write(const std::string& rel, std::string_view contents) const { dir_.write(rel, contents); }
    void remove(const std::string& rel) const {
        std::filesystem::remove(std::filesystem::path(dir_.path()) / rel);
    }
    std::string path_of(const std::string& rel) const {
        return (std::filesystem::path(dir_.path()) / rel).string();
    }

private:
    TempDir dir_;
};

} // namespace quarvane::test

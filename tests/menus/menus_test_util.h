#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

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

// A fresh directory below the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvane-menus-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return path_.string(); }

    void write(const std::string& name, std::string_view contents) const {
        std::ofstream(path_ / name, std::ios::binary) << contents;
    }

private:
    std::filesystem::path path_;
};

} // namespace quarvane::test

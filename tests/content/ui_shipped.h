#pragma once

// The shipped UI definitions of the assembled tree, for the content tests.

#include "tests/content/tree.h"

#include "core/ui/load_ui_defs.h"
#include "core/ui/ui_state.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quarvane::content {

inline std::filesystem::path ui_dir() {
    return game_dir() / "ui2";
}
inline std::filesystem::path font_path() {
    return game_dir() / "ui" / "Inconsolata" / "static" / "Inconsolata_SemiCondensed-SemiBold.ttf";
}

// The definitions, read once.
const UiDefs& shipped_defs();
// A fresh tree built from them, as the game builds it.
std::unique_ptr<UiState> shipped_ui();

// The two ends of the UI scale: the smallest picture the settings allow, and the largest the game
// allows on a 1920 × 1080 screen (it shrinks the UI while the settings would not fit the window).
inline constexpr std::int8_t kSmallestStep = 30;
inline constexpr std::int8_t kLargestStep = -128; // stands for largest_fitting_level
std::int8_t largest_fitting_level(UiState& ui, std::int32_t width = 1920, std::int32_t height = 1080);

} // namespace quarvane::content

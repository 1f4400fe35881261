#include "tests/content/ui_shipped.h"

namespace quarvane::content {

const UiDefs& shipped_defs() {
    static const UiDefs defs = [] {
        UiDefs d;
        load_ui_defs(ui_dir(), d);
        return d;
    }();
    return defs;
}

std::unique_ptr<UiState> shipped_ui() {
    return std::make_unique<UiState>(shipped_defs().nodes);
}

std::int8_t largest_fitting_level(UiState& ui, std::int32_t width, std::int32_t height) {
    // The game's rule: while the UI-scale slider or the main menu's settings button reaches outside
    // the window, the level goes up by one.
    const std::size_t slider = ui.index_of("video - ui scaling - bar outer");
    const std::size_t settings = ui.index_of("main - settings");
    const std::int8_t before = ui.zoom().level();
    std::int8_t level = -30;
    for (; level < 30; ++level) {
        ui.zoom().set_level(level);
        ui.resize_and_draw(width, height);
        if (!ui.node_overflows_screen(slider) && !ui.node_overflows_screen(settings)) break;
    }
    ui.zoom().set_level(before);
    return level;
}

} // namespace quarvane::content

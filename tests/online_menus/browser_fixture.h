#pragma once

// The shipped UI definitions, laid out on a 1920 x 1080 screen and clicked by node name, plus a fake
// clipboard, for the server browser's and the host screen's tests.

#include "core/ui/ui_state.h"
#include "quarvane/flat/multiplayer_menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::online_menus::browser_test {

inline std::unique_ptr<UiState> shipped_ui() {
    auto ui = UiState::load(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2");
    // The browser lives inside the logged-in menu, which is current whenever the browser is stepped.
    ui->set_shown(ui->index_of("multiplayer main menu - back"), true);
    ui->resize_and_draw(1920, 1080);
    while (ui->draw_queue().pop()) {
    }
    return ui;
}

// Lays the UI out and clicks the middle of the named node; fails unless that node took the click.
inline void click(UiState& ui, const std::string& name) {
    ui.resize_and_draw(1920, 1080);
    while (ui.draw_queue().pop()) {
    }
    const auto index = ui.lookup(name);
    ASSERT_TRUE(index) << name;
    ASSERT_TRUE(ui.is_shown(*index)) << name << " is hidden";
    const draw::PixelRect r = ui.node_rect(*index);
    ASSERT_TRUE(ui.click(r.x + r.width / 2, r.y + r.height / 2)) << name;
    EXPECT_EQ(ui.pop_clicked_name(), name);
}

inline std::optional<std::string> text_of(const UiState& ui, const std::string& name) {
    return ui.text(ui.index_of(name));
}

inline bool shown(const UiState& ui, const std::string& name) {
    return ui.is_shown(ui.index_of(name));
}

// The clipboard the tests register: one text, or none.
struct FakeClipboard {
    static std::optional<std::string>& board() {
        static std::optional<std::string> value;
        return value;
    }
    static void copy(const char* text) { board() = text; }
    static char* read() {
        if (!board()) return nullptr;
        char* out = static_cast<char*>(std::malloc(board()->size() + 1));
        std::memcpy(out, board()->c_str(), board()->size() + 1);
        return out;
    }
    static void release(char* text) { std::free(text); }

    FakeClipboard() {
        board().reset();
        register_clipboard_functions(copy, read, release);
    }
    ~FakeClipboard() { register_clipboard_functions(nullptr, nullptr, nullptr); }
};

} // namespace quarvane::online_menus::browser_test

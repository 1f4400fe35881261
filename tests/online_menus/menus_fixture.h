#pragma once

// The multiplayer menus on the shipped UI tree, driven the way the front end drives them: through the
// flat functions, with real clicks at the nodes' places and a per-user directory of the test's own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quarvane/flat/multiplayer_menus.h"

#include "core/online/login_files.h"
#include "core/ui/flat_handles.h"
#include "core/ui/load_ui_defs.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"
#include "tests/common/temp_dir.h"

namespace quarvane::online_menus::testing {

// Nodes of the server browser and the host screen that the logged-in menu shows and hides. Their own
// definitions come with those screens; until a tree holds them, plain stand-ins take their places.
inline constexpr std::string_view kNeighbourNodes[] = {
    "server browser - panel",
    "server browser - server token button",
    "server browser - connect button",
    "host a game - back",
};

inline std::unique_ptr<UiState> shipped_menus_ui() {
    UiDefs defs;
    load_ui_defs(std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "ui2", defs);
    for (std::string_view name : kNeighbourNodes) {
        if (defs.nodes.contains(std::string(name))) continue;
        auto stand_in = parse_ui_def_text("{\"" + std::string(name) +
                                          "\": SimpleButton(start_enabled: false, default: (area: (x_axis: "
                                          "(from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 1)), y_axis: "
                                          "(from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 1)))))}");
        EXPECT_TRUE(stand_in.has_value());
        if (stand_in) defs.nodes.merge(*stand_in);
    }
    auto ui = std::make_unique<UiState>(defs.nodes);
    ui->resize_and_draw(1920, 1080);
    while (ui->draw_queue().pop()) {
    }
    return ui;
}

struct Stepped {
    std::optional<std::string> text;
    std::int32_t kind = -1;
};

class MenusTest : public ::testing::Test {
protected:
    ~MenusTest() override {
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
    }

    ::UiState* flat_ui() { return to_flat(ui_.get()); }
    std::string pref() const { return pref_.path().string(); }

    void open(bool use_dev_infra = false) {
        menus_ = multiplayer_menus_new(flat_ui(), use_dev_infra, pref().c_str());
        ASSERT_NE(menus_, nullptr);
    }
    // The menus as the next game builds them, after a join or a host left them: a UI tree and menus of
    // their own, on the cached login.
    void reopen() {
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
        menus_ = nullptr;
        ui_ = shipped_menus_ui();
        open();
        show();
    }
    void show() { multiplayer_menus_show(menus_, flat_ui()); }
    bool menus_shown() { return multiplayer_menus_is_shown(menus_, flat_ui()); }
    void back() { multiplayer_menus_back(menus_, flat_ui(), pref().c_str()); }

    Stepped step() {
        Stepped out;
        std::int32_t kind = -1;
        if (char* text = multiplayer_menus_step(menus_, flat_ui(), false, pref().c_str(), &kind)) {
            out.text = text;
            free_c_string(text);
        }
        out.kind = kind;
        return out;
    }

    std::size_t node(std::string_view name) const { return ui_->index_of(name); }
    bool shown(std::string_view name) const { return ui_->is_shown(node(name)); }
    std::optional<std::string> text(std::string_view name) const { return ui_->text(node(name)); }
    void set_text(std::string_view name, std::optional<std::string_view> t) { ui_->set_text(node(name), t); }

    // A click where the player would make it: in the middle of the node, which must be what the pointer
    // hits there.
    void click(std::string_view name) {
        ui_->resize_and_draw(1920, 1080);
        while (ui_->draw_queue().pop()) {
        }
        const auto r = ui_->node_rect(node(name));
        const std::int32_t x = r.x + r.width / 2;
        const std::int32_t y = r.y + r.height / 2;
        const auto hit = ui_->hit_test(x, y);
        ASSERT_TRUE(hit.has_value()) << name;
        ASSERT_EQ(ui_->name(*hit), name) << "covered";
        ui_->click(x, y);
    }

    void cache_login(const online::JwtOrUnauth& login) { online::save_cached_auth(pref(), login); }
    bool cached_login_exists() const {
        return std::filesystem::exists(pref_.path() / online::kCachedAuthFile);
    }

    test::TempDir pref_;
    std::unique_ptr<UiState> ui_ = shipped_menus_ui();
    ::ServerBrowserState* menus_ = nullptr;
};

inline online::JwtOrUnauth unauthenticated(std::string name) {
    return online::JwtOrUnauth{online::JwtOrUnauth::Unauthenticated{std::move(name)}};
}

inline online::JwtOrUnauth jwt(std::string token) {
    return online::JwtOrUnauth{online::JwtOrUnauth::Jwt{json::SecretText{std::move(token)}}};
}

} // namespace quarvane::online_menus::testing

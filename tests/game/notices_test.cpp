// What the player is told, as the real game shows it: a damaged settings file in the smallest window the
// game opens, a tool that refuses, and a click on a button while a query tool is current. Screenshots
// stay in the artifacts folder ("<driver>-notice-*.png").

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "shell/game_settings.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

namespace fs = std::filesystem;
using game_test::save_screenshot;
using game_test::ScenarioPlayer;
using game_test::Screenshot;
using game_test::take_screenshot;
using game_test::text_of;

// The rows of a node's rectangle that hold its text's pixels (brighter than `above` on every channel),
// gathered into bands: one band per line of text. Returns the bands' heights.
std::vector<int> text_bands(Game& game, const Screenshot& shot, const std::string& node, int above) {
    quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    const auto r = ui.node_rect(ui.index_of(node));
    std::vector<int> bands;
    int run = 0;
    for (std::int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, shot.height); ++y) {
        bool text = false;
        for (std::int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, shot.width) && !text; ++x) {
            const auto p = shot.at(x, y);
            text = p[0] > above && p[1] > above && p[2] > above;
        }
        if (text) {
            ++run;
        } else if (run > 0) {
            bands.push_back(run);
            run = 0;
        }
    }
    if (run > 0) bands.push_back(run);
    return bands;
}

// A settings file the player damaged, in a 640 × 480 window (the size the game opens at; the file keeps
// the window out of full screen): the message panel's title says what happened, its text is the notice
// whole, and the text is drawn in lines at the UI's own text size, as large as every other text of the
// window, not shrunk to fit one long line.
TEST(Notices, ADamagedSettingsFileIsToldReadablyInTheSmallestWindow) {
    const struct {
        const char* name;
        const char* file;
        const char* title;
        const char* told; // a part of the text
    } cases[] = {
        {"misspelt-name", "(fullscreen: false, scrol_invert: true)", "A setting was not understood",
         "so left out: scrol_invert (if scroll_invert was meant, it is at its default)."},
        {"missing-comma", "(\n    fullscreen: false\n    scroll_invert: true,\n)",
         "The settings file has a mistake", "Every setting in it was read all the same."},
        {"volume-out-of-range", "(fullscreen: false, master_volume: 1.5)", "A setting was reset",
         "Back at its default: master_volume."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarvane::test::TempDir home;
        ScenarioPlayer p(home.path());
        fs::create_directories(PrefDirPath());
        std::ofstream(fs::path(PrefDirPath()) / "settings.ron") << c.file;
        std::string title;
        std::string message;
        std::string notice;
        std::vector<int> bands;
        float line = 0;
        std::pair<std::int32_t, std::int32_t> size;
        testing::internal::CaptureStderr();
        const int status = p.run({[&](Game& game) {
            // The game tells the first settings notice of the program; a test run after another in the
            // same program shows it as the game would.
            GameSettings settings;
            settings.Load();
            const GameSettings::Notice told = settings.TakeNotice();
            notice = told.text;
            if (!game.Ui().IsShown("tilt - panel")) game.ShowTilt(told.text, told.title.c_str());
            p.frames(game, 3);
            size = p.output_size();
            title = text_of(game, "tilt - title");
            message = text_of(game, "tilt - message");
            line = kFontSize * ui_scale(game.Ui().State());
            const Screenshot shot = take_screenshot(game);
            save_screenshot(shot, std::string("notice-settings-") + c.name + ".png");
            bands = text_bands(game, shot, "tilt - message", 160);
            p.click(game, "tilt - ack");
            EXPECT_FALSE(game.Ui().IsShown("tilt - panel"));
            p.close_window(game);
        }});
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(size, (std::pair<std::int32_t, std::int32_t>{640, 480}));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, notice);
        EXPECT_NE(message.find(c.told), std::string::npos) << message;
        // Several lines, the tallest as tall as a line of the UI's text (ascenders to descenders fill most
        // of it); one long line shrunk to the panel's width would be a few pixels high.
        std::printf("%s: %zu lines of text, the tallest %d px, the UI's line %.1f px\n", c.name, bands.size(),
                    bands.empty() ? 0 : *std::max_element(bands.begin(), bands.end()), line);
        EXPECT_GE(bands.size(), 3u);
        ASSERT_FALSE(bands.empty());
        EXPECT_GE(*std::max_element(bands.begin(), bands.end()), static_cast<int>(line * 0.6f));
    }
}

// In a new city the player places coal power plants until the cash runs short: the refused click says
// why. Then, with the tile information tool current, a click on a view button leaves the query on the
// tile of the world it showed.
TEST(Notices, ARefusedToolSaysWhyAndAButtonClickAsksNothingOfTheWorld) {
    quarvane::test::TempDir home;
    ScenarioPlayer p(home.path());
    // In the window the game opens, 640 × 480.
    fs::create_directories(PrefDirPath());
    std::ofstream(fs::path(PrefDirPath()) / "settings.ron") << "(fullscreen: false)";
    std::string refusal;
    std::int64_t balance = 0;
    bool refusal_shown = false;
    std::string coords_before;
    std::string coords_after;
    std::size_t placed_before = 0;
    std::size_t placed_after = 0;

    const int status = p.run({
        [&](Game& game) { p.new_city(game); },
        [&](Game& game) {
            for (int i = 0; i < 3000 && game.Sim().Revenues() < 0; ++i)
                p.frames(game, 1);
            ASSERT_GE(game.Sim().Revenues(), 0) << "the city never finished loading";
            p.key(game, SDLK_SPACE); // time stands: no budget changes the cash
            p.wheel(game, -4);
            const auto [w, h] = p.output_size();
            p.key(game, SDLK_SEMICOLON);
            for (int i = 0; i < 7 && !game.Ui().IsShown("tools - refusal notice"); ++i) {
                p.button(SDL_MOUSEBUTTONDOWN, w / 2, h / 2);
                p.button(SDL_MOUSEBUTTONUP, w / 2, h / 2);
                p.frames(game, 2);
            }
            balance = game.Sim().TreasuryBalance();
            refusal_shown = game.Ui().IsShown("tools - refusal notice");
            refusal = text_of(game, "tools - refusal notice");
            save_screenshot(game, "notice-refusal.png");
            p.key(game, SDLK_ESCAPE);

            // The tile information tool, from its menu; the mouse over the world, then a view button.
            p.click(game, "tools - query");
            p.click(game, "tools - query - textual");
            p.warp(w / 2, h / 2);
            p.frames(game, 2);
            coords_before = text_of(game, "query - coords");
            const auto& city = quarvane::game_control::from_flat(game.Sim().Handle()).front().city();
            placed_before = city.player_placed.by_tile().size();
            p.click(game, "views - transit");
            p.frames(game, 2);
            coords_after = text_of(game, "query - coords");
            placed_after = city.player_placed.by_tile().size();
            save_screenshot(game, "notice-query-over-a-button.png");
            p.close_window(game);
            p.click(game, "confirm exit - confirm button");
            p.frames(game, 2);
        },
    });

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(refusal_shown);
    EXPECT_EQ(refusal, UnaffordableText(15000, balance));
    EXPECT_LT(balance, 15000);
    EXPECT_FALSE(coords_before.empty());
    EXPECT_EQ(coords_after, coords_before) << "the query turned to the tile behind the button";
    EXPECT_EQ(placed_after, placed_before);
}

} // namespace

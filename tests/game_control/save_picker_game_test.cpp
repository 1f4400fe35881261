// The save picker on a running single-player game, through the flat functions: saving under a typed
// name, and the name of the save the game came from typed in on opening.
#include "quarvane/flat/pickers.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../menus/picker_fixture.h"
#include "control_fixture.h"
#include "core/base/read_file.h"
#include "core/saves/load_save.h"
#include "quarvane/flat/control.h"
#include "quarvane/flat/saves.h"

namespace quarvane::game_control {
namespace {

class SavePickerGame : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text = testing::control_ui_text();
        text = text.substr(0, text.rfind('}')) + test::save_picker_defs() + "}\n";
        auto defs = parse_ui_def_text(text);
        ASSERT_TRUE(defs) << defs.error().to_string();
        ui = std::make_unique<UiState>(*defs);
        ui->resize_and_draw(1920, 1080);
        while (ui->draw_queue().pop()) {
        }
        picker = save_picker_new(quarvane::to_flat(ui.get()), saves.str().c_str());
    }
    void TearDown() override {
        save_picker_free(picker);
        game.reset();
    }

    void start() {
        StartOptions options;
        options.base_path = install.str();
        options.pref_dir = saves.str();
        options.play_sound = [](const char*) {};
        auto started = GameControl::start(std::move(options), *ui);
        ASSERT_TRUE(started) << started.error();
        game = std::move(*started);
    }

    ::UiState* flat_ui() { return quarvane::to_flat(ui.get()); }
    ::GameControl* handle() { return to_flat(game.get()); }
    std::string typed() const { return ui->text(ui->index_of("save picker - typing")).value_or(""); }
    std::string label() const { return ui->text(ui->index_of("save picker - save button")).value_or(""); }

    testing::InstallDir install;
    testing::TempDir saves; // the per-user directory
    std::unique_ptr<UiState> ui;
    std::unique_ptr<GameControl> game;
    ::SavePicker* picker = nullptr;
};

TEST_F(SavePickerGame, SavingUnderATypedNameIsCompleteOnceTheGameIsFreed) {
    start();
    control_mark_loaded(handle());
    control_set_time_scale(handle(), flat_ui(), 0);
    control_place_conduit(handle(), 0, 4, 5);

    save_picker_open(picker, flat_ui(), handle());
    save_picker_step(picker, flat_ui(), handle());
    EXPECT_EQ(typed(), ""); // a fresh world has no save yet
    ui_type_text(flat_ui(), "new/deep/city");
    save_picker_step(picker, flat_ui(), handle());
    EXPECT_EQ(label(), "Create");
    test::click_node(*ui, "save picker - save button");
    save_picker_step(picker, flat_ui(), handle());
    EXPECT_FALSE(save_picker_is_open(picker, flat_ui()));

    const std::string path = saves.str() + "/new/deep/city.json.gz";
    EXPECT_EQ(game->current_save_path(), path);
    EXPECT_EQ(read_file(saves.path() / "most-recent-save.txt", 1024).value_or("<none>"), "new/deep/city");
    char* recent = most_recent_save_path(saves.str().c_str());
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(std::string(recent), path);
    pickers_free_c_string(recent);

    // Freeing the game waits for its save writer.
    game.reset();
    auto saved = saves::open_and_load_save(path);
    ASSERT_TRUE(saved) << saved.error().diagnostic();
    EXPECT_EQ(saved->front_data.conduits.at(UtilId::Water), (std::vector<TilePos>{TilePos{4, 5}}));
}

TEST_F(SavePickerGame, OpeningTypesTheNameOfTheSaveTheGameWasLoadedFrom) {
    const std::filesystem::path path = saves.path() / "harbour" / "Town.json.gz";
    std::filesystem::create_directories(path.parent_path());
    start();
    control_mark_loaded(handle());
    game->save_game(path.string());
    game.reset();
    ASSERT_TRUE(std::filesystem::exists(path));

    start();
    control_load_savefile(handle(), flat_ui(), path.c_str());
    save_picker_open(picker, flat_ui(), handle());
    EXPECT_EQ(typed(), "harbour/Town");
    save_picker_step(picker, flat_ui(), handle());
    EXPECT_EQ(label(), "Overwrite");

    // A save made elsewhere is not listed: nothing is typed in.
    game->save_game(install.str() + "/elsewhere.json.gz");
    save_picker_open(picker, flat_ui(), handle());
    EXPECT_EQ(typed(), "");
}

} // namespace
} // namespace quarvane::game_control

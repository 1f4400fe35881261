// The save picker on a running single-player game, through the flat functions: saving under a typed
// name, and the name of the save the game came from typed in on opening.
#include "quarvane/flat/pickers.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
        ui = make_ui();
        picker = save_picker_new(quarvane::to_flat(ui.get()), saves.str().c_str());
    }
    // The game's nodes and the save picker's, laid out once.
    static std::unique_ptr<UiState> make_ui() {
        std::string text = testing::control_ui_text();
        text = text.substr(0, text.rfind('}')) + test::save_picker_defs() + "}\n";
        auto defs = parse_ui_def_text(text);
        if (!defs) throw std::runtime_error(defs.error().to_string());
        auto made = std::make_unique<UiState>(*defs);
        made->resize_and_draw(1920, 1080);
        while (made->draw_queue().pop()) {
        }
        return made;
    }
    void TearDown() override {
        save_picker_free(picker);
        game.reset();
    }

    void start() { start_on(*ui, saves.str(), game); }
    // A single-player game on `on_ui` whose per-user directory is `pref_dir`.
    void start_on(UiState& on_ui, const std::string& pref_dir, std::unique_ptr<GameControl>& out) {
        StartOptions options;
        options.base_path = install.str();
        options.pref_dir = pref_dir;
        options.play_sound = [](const char*) {};
        auto started = GameControl::start(std::move(options), on_ui);
        ASSERT_TRUE(started) << started.error();
        out = std::move(*started);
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

    // Freeing the game waits for its save writer, which records the name once the file is written.
    game.reset();
    EXPECT_EQ(read_file(saves.path() / "most-recent-save.txt", 1024).value_or("<none>"), "new/deep/city");
    char* recent = most_recent_save_path(saves.str().c_str());
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(std::string(recent), path);
    pickers_free_c_string(recent);
    auto saved = saves::open_and_load_save(path);
    ASSERT_TRUE(saved) << saved.error().diagnostic();
    EXPECT_EQ(saved->front_data.conduits.at(UtilId::Water), (std::vector<TilePos>{TilePos{4, 5}}));
}

// A save the writer cannot write: the game hands out the writer's text, the record keeps naming the
// save it named before, and the old file under the name is kept. Tests run as root, which ignores
// permission bits, so each case blocks the write by the shape of the tree instead, and checks that the
// target really can't be created.
TEST_F(SavePickerGame, ASaveThatIsNotWrittenIsReportedAndNotRecorded) {
    const struct {
        const char* name;
        const char* typed;
        // Lays out the save directory; returns the target that must refuse a new file.
        std::function<std::filesystem::path(const testing::TempDir&)> block;
        // Part of the failure's text, or nothing when the save is written.
        std::optional<std::string> failure;
    } cases[] = {
        {"the final name is an existing directory", "taken",
         [](const testing::TempDir& dir) {
             std::filesystem::create_directories(dir.path() / "taken.json.gz" / "inside");
             return dir.path() / "taken.json.gz";
         },
         "Error while writing save file JSON: 'Is a directory'"},
        {"the parent is a regular file", "blocker/city",
         [](const testing::TempDir& dir) {
             dir.write("blocker", "not a directory");
             return dir.path() / "blocker" / "city.json.gz";
         },
         "') for writing: Not a directory"},
        {"a writable directory", "city", [](const testing::TempDir&) { return std::filesystem::path(); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        dir.write("most-recent-save.txt", "earlier");
        dir.write("earlier.json.gz", "the earlier save");
        const std::filesystem::path target = c.block(dir);
        if (c.failure) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) ::close(fd);
            ASSERT_LT(fd, 0) << target << " can be written: the case tests nothing";
        }

        // A UI, a picker and a game of the case's own.
        std::unique_ptr<UiState> case_ui = make_ui();
        ::UiState* flat_case_ui = quarvane::to_flat(case_ui.get());
        std::unique_ptr<::SavePicker, void (*)(::SavePicker*)> case_picker(
            save_picker_new(flat_case_ui, dir.str().c_str()), save_picker_free);
        std::unique_ptr<GameControl> case_game;
        ASSERT_NO_FATAL_FAILURE(start_on(*case_ui, dir.str(), case_game));
        ::GameControl* flat_game = to_flat(case_game.get());
        control_mark_loaded(flat_game);

        save_picker_open(case_picker.get(), flat_case_ui, flat_game);
        ui_type_text(flat_case_ui, c.typed);
        save_picker_step(case_picker.get(), flat_case_ui, flat_game);
        test::click_node(*case_ui, "save picker - save button");
        save_picker_step(case_picker.get(), flat_case_ui, flat_game);
        EXPECT_FALSE(save_picker_is_open(case_picker.get(), flat_case_ui));
        // Waits for the writer; what it reported stays to be taken.
        case_game->disconnect();

        char* text = control_take_save_failure(flat_game);
        const std::string failure = text != nullptr ? text : "";
        control_free_c_string(text);
        const std::string recorded = read_file(dir.path() / "most-recent-save.txt", 1024).value_or("<none>");
        if (c.failure) {
            EXPECT_NE(failure.find(*c.failure), std::string::npos) << failure;
            EXPECT_EQ(recorded, "earlier");
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(recorded, c.typed);
        }
        EXPECT_EQ(control_take_save_failure(flat_game), nullptr) << "a failure is handed out once";
        EXPECT_EQ(read_file(dir.path() / "earlier.json.gz", 1024).value_or(""), "the earlier save");
    }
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

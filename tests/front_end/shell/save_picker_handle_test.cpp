// The save picker's handle on a running single-player game made through the flat interface.
#include "shell/save_picker_handle.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include "pref_home.h"
#include "quarvane/flat/audio.h"
#include "quarvane/flat/control.h"
#include "shell/sdl_dirs.h"
#include "tests/front_end/ui/ui_fixture.h"

namespace quarvane {
namespace {

// The program's directory for the game: the repository's prototype definitions below "buildings".
class GameDir {
public:
    // Copies the repository's building definitions recursively into a scratch directory, so the
    // game made in SetUp reads real prototypes.
    GameDir() {
        std::filesystem::copy(std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings",
                              dir_.path() / "buildings", std::filesystem::copy_options::recursive);
    }
    std::string str() const { return dir_.path().string(); }

private:
    test::TempDir dir_;
};

class SavePickerHandleTest : public test::UiFixture {
protected:
    void SetUp() override {
        test::UiFixture::SetUp();
        sound_ = sound_queue_new();
        game_ = control_new(game_dir_.str().c_str(), PrefDirPath().c_str(), sound_.sender, ui.State(), false,
                            "", "", "", false);
        // An assertion in SetUp ends the test before any step uses a null game.
        ASSERT_NE(game_, nullptr);
        control_mark_loaded(game_);
    }
    void TearDown() override {
        // The test may already have freed the game and cleared the pointer, so this check keeps
        // TearDown from freeing it twice.
        if (game_ != nullptr) control_free(game_);
        sound_receiver_free(sound_.receiver);
        sound_sender_free(sound_.sender);
    }

    test::PrefHome home_;
    GameDir game_dir_;
    SoundQueuePair sound_{};
    GameControl* game_ = nullptr;
};

TEST_F(SavePickerHandleTest, SavesTheGameUnderTheTypedName) {
    SavePickerHandle picker(ui);
    EXPECT_FALSE(picker.IsOpen(ui));
    // Opening and then closing before the real open shows that Close hides the picker and that it
    // can be opened again.
    picker.Open(ui, game_);
    picker.Close(ui);
    EXPECT_FALSE(picker.IsOpen(ui));
    picker.Open(ui, game_);
    EXPECT_TRUE(picker.IsOpen(ui));
    ui.TypeText("river town");
    picker.Poll(ui, game_);
    ASSERT_TRUE(ClickCell(8, 6)); // save
    picker.Poll(ui, game_);
    EXPECT_FALSE(picker.IsOpen(ui));

    // The game is freed, and game_ cleared for TearDown, before the files on disk are read.
    control_free(game_);
    game_ = nullptr;
    // The save takes the typed name plus ".json.gz" in the preference home, and the name alone,
    // with no newline, goes into most-recent-save.txt.
    EXPECT_GT(std::filesystem::file_size(home_.dir() / "river town.json.gz"), 0u);
    std::ifstream recent(home_.dir() / "most-recent-save.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recent), {}), "river town");
}

} // namespace
} // namespace quarvane

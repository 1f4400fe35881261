/*
 * Tests the settings object and the SDL directory helpers against a throwaway per-user directory
 * that each fixture's PrefHome sets up, so every test starts with no settings file. Each settings
 * test reads the file back through a second GameSettings and compares Record() values, which shows
 * that what was written on disk matches the state in memory. Load() must run before the setters or
 * getters are used. Batches delay writing until the outermost one ends. Diagnostics go to stderr,
 * which the tests capture and then count or discard.
 */
#include "shell/game_settings.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pref_home.h"
#include "shell/sdl_dirs.h"

namespace quarvane {
namespace {

class GameSettingsTest : public testing::Test {
protected:
    std::filesystem::path file() const { return home.dir() / "settings.ron"; }
    bool written() const { return std::filesystem::exists(file()); }

    test::PrefHome home;
    GameSettings settings;
};

// For each flag, the "unchanged" value is the one a load with no file gives. Setting a flag to
// that value writes nothing, and setting the other value writes the file. Each volume setter
// writes even when given its default (master 0.8, music and effects 1.0).
TEST_F(GameSettingsTest, SettersWriteOnlyChangesButVolumesAlways) {
    struct Case {
        const char* what;
        std::function<void(GameSettings&)> set;
        bool writes;
    };
    const Case cases[] = {
        {"fullscreen unchanged", [](GameSettings& s) { s.SetFullscreen(true); }, false},
        {"fullscreen changed", [](GameSettings& s) { s.SetFullscreen(false); }, true},
        {"scale step unchanged", [](GameSettings& s) { s.SetUiScalingStep(0); }, false},
        {"scale step changed", [](GameSettings& s) { s.SetUiScalingStep(-2); }, true},
        {"edge scroll unchanged", [](GameSettings& s) { s.SetEdgeScrollEnabled(false); }, false},
        {"edge scroll changed", [](GameSettings& s) { s.SetEdgeScrollEnabled(true); }, true},
        {"absolute mouse unchanged", [](GameSettings& s) { s.SetMouseMoveIsAbsolute(true); }, false},
        {"absolute mouse changed", [](GameSettings& s) { s.SetMouseMoveIsAbsolute(false); }, true},
        {"muting unchanged", [](GameSettings& s) { s.SetMuteInBackground(true); }, false},
        {"muting changed", [](GameSettings& s) { s.SetMuteInBackground(false); }, true},
        {"scroll invert unchanged", [](GameSettings& s) { s.SetScrollInvert(false); }, false},
        {"scroll invert changed", [](GameSettings& s) { s.SetScrollInvert(true); }, true},
        {"test hosts unchanged", [](GameSettings& s) { s.SetUseDevInfra(false); }, false},
        {"test hosts changed", [](GameSettings& s) { s.SetUseDevInfra(true); }, true},
        {"master volume unchanged", [](GameSettings& s) { s.SetMasterVolume(0.8); }, true},
        {"music volume unchanged", [](GameSettings& s) { s.SetMusicVolume(1.0); }, true},
        {"effects volume unchanged", [](GameSettings& s) { s.SetSfxVolume(1.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file from the previous case means that written() reports only this case's
        // setter.
        std::filesystem::remove(file());
        // A fresh object, loaded with no file present, drops any value an earlier case set.
        settings = GameSettings();
        settings.Load();
        c.set(settings);
        EXPECT_EQ(written(), c.writes);
        if (!c.writes) continue;
        // What was written is the whole record as it now stands.
        GameSettings back;
        back.Load();
        EXPECT_TRUE(back.Record() == settings.Record());
    }
}

// A batch holds the setters' writes and writes the file once at its end, and only when a setter asked:
// a settings file that can't be written costs one line, not one per value.
TEST_F(GameSettingsTest, ABatchWritesOnceAtItsEnd) {
    // A directory where the file should be: every write fails, for root too.
    std::filesystem::create_directories(file() / "in the way");
    // Capturing stderr from the load onward catches any write attempted inside the batches.
    testing::internal::CaptureStderr();
    settings.Load();
    {
        GameSettings::Batch batch(settings);
        settings.SetMasterVolume(0.5);
        settings.SetMusicVolume(0.5);
        {
            // The inner batch ends without writing, because the outer batch still holds the
            // writes.
            GameSettings::Batch inner(settings);
            settings.SetSfxVolume(0.5);
        }
        settings.SetUiScalingStep(4);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("Failed to write"), std::string::npos);
        // Capturing again means the count below sees only what the outer batch's end printed.
        testing::internal::CaptureStderr();
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = err.find("Failed to write settings file"); at != std::string::npos;
         at = err.find("Failed to write settings file", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;

    // Nothing changed inside a batch: nothing is written.
    std::filesystem::remove_all(file());
    {
        GameSettings::Batch batch(settings);
        settings.SetUiScalingStep(4);
    }
    EXPECT_FALSE(written());
    {
        GameSettings::Batch batch(settings);
        settings.SetScrollInvert(true);
    }
    // The scroll-invert change inside the second batch was written at its end, so a fresh load
    // matches.
    GameSettings back;
    back.Load();
    EXPECT_TRUE(back.Record() == settings.Record());
}

TEST_F(GameSettingsTest, GettersShowTheLoadedFile) {
    const std::string text =
        "(fullscreen: false, ui_scaling_step: 3, music_volume: 0.25, scroll_invert: true)";
    // The file sets only some keys. The getters for the keys it leaves out return the defaults.
    std::filesystem::create_directories(home.dir());
    std::ofstream(file()) << text;
    settings.Load();
    EXPECT_FALSE(settings.GetFullscreen());
    EXPECT_EQ(settings.GetUiScalingStep(), 3);
    EXPECT_DOUBLE_EQ(settings.GetMusicVolume(), 0.25);
    EXPECT_TRUE(settings.GetScrollInvert());
    EXPECT_DOUBLE_EQ(settings.GetMasterVolume(), 0.8);
    EXPECT_TRUE(settings.GetMuteInBackground());
    EXPECT_FALSE(settings.GetUseDevInfra());
    // Setting a loaded value again writes nothing: the file keeps its hand-written form.
    settings.SetUiScalingStep(3);
    settings.SetFullscreen(false);
    std::ifstream in(file());
    // The file still holds the exact hand-written text, because no setter changed a value.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// The player's notice of a file not taken whole: the core's first line is the panel's title, the rest its
// message; told once per load, and not at all for a file taken whole.
TEST_F(GameSettingsTest, TheNoticeComesAsATitleAndItsMessage) {
    std::filesystem::create_directories(home.dir());
    // The key is misspelled, so the load leaves it out and raises a notice.
    std::ofstream(file()) << "(scrol_invert: true)";
    testing::internal::CaptureStderr();
    settings.Load();
    // The stderr report of the load is discarded. Only the notice is checked here.
    testing::internal::GetCapturedStderr();
    const GameSettings::Notice notice = settings.TakeNotice();
    EXPECT_EQ(notice.title, "A setting was not understood");
    EXPECT_TRUE(notice.text.starts_with("The settings file '" + file().string() + "' was read"))
        << notice.text;
    EXPECT_NE(notice.text.find("left out: scrol_invert (if scroll_invert was meant"), std::string::npos)
        << notice.text;
    // TakeNotice hands the notice over once. A second call gets an empty one.
    EXPECT_EQ(settings.TakeNotice().text, "");

    std::ofstream(file()) << "(scroll_invert: true)";
    // A file read whole gives no notice, and its value takes effect.
    settings.Load();
    EXPECT_EQ(settings.TakeNotice().title, "");
    EXPECT_TRUE(settings.GetScrollInvert());
}

TEST(SdlDirs, APerUserDirectorySdlCannotGiveIsFatal) {
    test::PrefHome home;
    // A regular file where SDL must make the directory.
    const std::filesystem::path blocker = home.root() / "blocker";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    try {
        (void)PrefDirPath();
        ADD_FAILURE() << "no fatal text";
    } catch (const std::string& text) {
        EXPECT_TRUE(text.starts_with("SDL_GetPrefPath failed: ")) << text;
    }
    try {
        (void)TakeSdlPath(nullptr, "SDL_GetBasePath");
        ADD_FAILURE() << "no fatal text";
    } catch (const std::string& text) {
        EXPECT_TRUE(text.starts_with("SDL_GetBasePath failed: ")) << text;
    }
}

TEST(SdlDirs, ThePerUserDirectoryIsTheGamesOwn) {
    test::PrefHome home;
    // PrefDirPath creates the game's directory below the per-user root and returns it with a
    // trailing slash.
    EXPECT_EQ(PrefDirPath(), home.dir().string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(home.dir()));
    EXPECT_FALSE(BasePath().empty());
    EXPECT_EQ(BasePath().back(), '/');
}

} // namespace
} // namespace quarvane

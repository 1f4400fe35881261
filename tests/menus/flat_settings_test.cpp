/*
 * Drives the flat settings functions against a temporary directory. A load with no file fills in
 * defaults, and a save followed by a load returns the changed values. A file with an unreadable
 * value yields a notice string that the caller frees, and null arguments are ignored without
 * writing anything.
 */
#include "quarvane/flat/settings.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test gets its own temporary directory. dir_ is declared after tmp_, so tmp_ already exists
// when dir_ reads its path.
class FlatSettings : public ::testing::Test {
protected:
    quarvane::test::TempDir tmp_;
    const std::filesystem::path dir_ = tmp_.path();
};

TEST_F(FlatSettings, LoadFillsDefaultsThenSavedValuesComeBack) {
    Settings s;
    s.fullscreen = false;
    s.master_volume = -7.0; // garbage the load must overwrite
    load_settings(dir_.c_str(), &s);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_DOUBLE_EQ(s.master_volume, 0.8);
    EXPECT_TRUE(s.mouse_move_is_absolute);

    s.ui_scaling_step = -3;
    s.sfx_volume = 0.25;
    s.use_dev_infra = true;
    save_settings(dir_.c_str(), &s);

    // The target is zero-initialised, so every checked value must come from the file.
    Settings back{};
    load_settings(dir_.c_str(), &back);
    EXPECT_EQ(back.ui_scaling_step, -3);
    EXPECT_DOUBLE_EQ(back.sfx_volume, 0.25);
    EXPECT_TRUE(back.use_dev_infra);
    // Fullscreen was never changed after the first load, so its default comes back through the
    // save.
    EXPECT_TRUE(back.fullscreen);
}

// The notice comes with a file that does not read whole, and only then.
TEST_F(FlatSettings, TheNoticeNamesTheKeptCopyOfAFileWithErrors) {
    Settings s;
    EXPECT_EQ(load_settings_with_notice(dir_.c_str(), &s), nullptr); // no file yet
    save_settings(dir_.c_str(), &s);
    EXPECT_EQ(load_settings_with_notice(dir_.c_str(), &s), nullptr); // a whole file

    // sfx_volume reads, but the misspelled boolean for fullscreen does not.
    std::ofstream(dir_ / "settings.ron") << "(sfx_volume: 0.5, fullscreen: flase)";
    testing::internal::CaptureStderr();
    char* notice = load_settings_with_notice(dir_.c_str(), &s);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(notice, nullptr);
    const std::string text = notice;
    // The notice is copied to a std::string before the core's string is released.
    settings_free_c_string(notice);
    EXPECT_DOUBLE_EQ(s.sfx_volume, 0.5);
    EXPECT_TRUE(s.fullscreen);
    // A title line, then the text; only the setting the file gave and that did not read is reset.
    EXPECT_TRUE(text.starts_with("A setting was reset\nThe settings file '")) << text;
    EXPECT_NE(text.find("\nBack at its default: fullscreen.\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("kept as '" + (dir_ / "settings.ron.unreadable").string() + "'.")) << text;
    // A null directory or a null settings pointer yields no notice.
    EXPECT_EQ(load_settings_with_notice(nullptr, &s), nullptr);
    EXPECT_EQ(load_settings_with_notice(dir_.c_str(), nullptr), nullptr);
}

TEST_F(FlatSettings, NullArgumentsAreIgnored) {
    Settings s{};
    load_settings(nullptr, &s);
    load_settings(dir_.c_str(), nullptr);
    save_settings(nullptr, &s);
    save_settings(dir_.c_str(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.ron"));
}

} // namespace

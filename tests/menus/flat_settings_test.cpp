#include "quarvane/flat/settings.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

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

    Settings back{};
    load_settings(dir_.c_str(), &back);
    EXPECT_EQ(back.ui_scaling_step, -3);
    EXPECT_DOUBLE_EQ(back.sfx_volume, 0.25);
    EXPECT_TRUE(back.use_dev_infra);
    EXPECT_TRUE(back.fullscreen);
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

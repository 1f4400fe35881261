// The front end's handles on the core's menus, on the fixture UI beside the test program (the menus'
// nodes are in fixtures/ui2/menus.ron: each screen's buttons in row 6, list entries from row 6 down
// the left half).
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pref_home.h"
#include "render/install_dir.h"
#include "shell/check_dev_dirs.h"
#include "shell/confirm_exit_handle.h"
#include "shell/load_picker_handle.h"
#include "shell/update_panel_handle.h"
#include "tests/front_end/ui/ui_fixture.h"

namespace quarvane {
namespace {

class MenuHandles : public test::UiFixture {};

TEST_F(MenuHandles, ConfirmExitReportsTheModeOfTheLastOpeningOnce) {
    ConfirmExitHandle dialog(ui);
    EXPECT_FALSE(dialog.IsOpen(ui));
    EXPECT_EQ(dialog.Poll(ui), 0);

    dialog.Open(ui, 2);
    EXPECT_TRUE(dialog.IsOpen(ui));
    EXPECT_EQ(dialog.Poll(ui), 0);
    ASSERT_TRUE(ClickCell(0, 6)); // confirm
    EXPECT_EQ(dialog.Poll(ui), 2);
    EXPECT_FALSE(dialog.IsOpen(ui));
    EXPECT_EQ(dialog.Poll(ui), 0);

    dialog.Open(ui, 1);
    ASSERT_TRUE(ClickCell(1, 6)); // cancel
    EXPECT_EQ(dialog.Poll(ui), 0);
    EXPECT_FALSE(dialog.IsOpen(ui));

    dialog.Open(ui, 1);
    dialog.Close();
    EXPECT_EQ(dialog.Poll(ui), 0);
    EXPECT_FALSE(dialog.IsOpen(ui));
    dialog.Open(ui, 1);
    ASSERT_TRUE(ClickCell(0, 6));
    EXPECT_EQ(dialog.Poll(ui), 1);
}

TEST_F(MenuHandles, LoadPickerHandsEachChosenSaveOverOnce) {
    test::PrefHome home;
    std::filesystem::create_directories(home.dir() / "old");
    std::ofstream(home.dir() / "b.json.gz") << "x";
    std::ofstream(home.dir() / "old" / "a.json") << "x";
    LoadPickerHandle picker(ui);
    EXPECT_FALSE(picker.IsOpen(ui));
    picker.Open(ui);
    EXPECT_TRUE(picker.IsOpen(ui));

    std::string path = "untouched";
    EXPECT_FALSE(picker.Poll(ui, path));
    EXPECT_EQ(path, "untouched");
    ASSERT_TRUE(ClickCell(0, 7)); // the second entry: "old/a"
    ASSERT_TRUE(ClickCell(8, 6)); // load
    EXPECT_TRUE(picker.Poll(ui, path));
    EXPECT_EQ(path, (home.dir() / "old" / "a.json").string());
    EXPECT_FALSE(picker.IsOpen(ui));
    path = "untouched";
    EXPECT_FALSE(picker.Poll(ui, path));
    EXPECT_EQ(path, "untouched");

    picker.Open(ui);
    picker.Close(ui);
    EXPECT_FALSE(picker.IsOpen(ui));
}

TEST_F(MenuHandles, OnlyTheFirstUpdatePanelReachesTheCore) {
    // Whatever the first answer (this test program has no version.txt beside it, so the core shows
    // no notice), the core was asked: it reports what it read.
    testing::internal::CaptureStdout();
    auto first = UpdatePanelHandle::Create(ui);
    const std::string first_output = testing::internal::GetCapturedStdout();
    EXPECT_NE(first_output.find("distributor"), std::string::npos) << first_output;
    if (first) first->Poll(ui);

    testing::internal::CaptureStdout();
    auto second = UpdatePanelHandle::Create(ui);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CheckDevDirs, LooksBesideTheProgramsDirectory) {
    // The test program's directory has no source tree next to it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CheckDevDirs());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Checking if dev dirs exist at '" + InstallDir() + "../game/ui2/'\n");
}

} // namespace
} // namespace quarvane

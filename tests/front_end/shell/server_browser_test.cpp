// The front end's handle on the multiplayer menus, on the fixture UI (fixtures/ui2/multiplayer.ron).
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/menus/load_picker.h"
#include "pref_home.h"
#include "shell/server_browser.h"
#include "tests/front_end/ui/ui_fixture.h"

namespace quarvane {
namespace {

// The host screen closes the process-wide hosting picker when it is built; one left by another test's
// UI would name nodes this UI does not have, so each test starts without one, as a game's first
// menus do.
class ServerBrowserHandle : public test::UiFixture {
protected:
    void SetUp() override {
        test::UiFixture::SetUp();
        hosting_load_picker().picker.reset();
    }
};

TEST_F(ServerBrowserHandle, ShowsHidesAndStaysQuietUntilAChoice) {
    test::PrefHome home;
    testing::internal::CaptureStderr();
    ServerBrowser menus(ui, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't load cached auth: "), std::string::npos);
    EXPECT_FALSE(menus.IsShown(ui));
    menus.Show(ui);
    EXPECT_TRUE(menus.IsShown(ui));
    EXPECT_TRUE(ui.IsShown("login chooser - back"));

    std::string text = "untouched";
    std::int32_t kind = 7;
    EXPECT_FALSE(menus.Step(ui, false, text, kind));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(kind, 7);
    menus.Back(ui);
    EXPECT_FALSE(menus.IsShown(ui));
}

TEST_F(ServerBrowserHandle, StepHandsOverTheTypedAddressOnce) {
    test::PrefHome home;
    std::filesystem::create_directories(home.dir());
    std::ofstream(home.dir() / "secret-auth-jwt.txt") << R"({"Unauthenticated":{"supplied_name":"Ann"}})";
    ServerBrowser menus(ui, false);
    menus.Show(ui);
    EXPECT_TRUE(ui.IsShown("multiplayer main menu - back"));

    std::string text;
    std::int32_t kind = -1;
    ASSERT_TRUE(ClickCell(2, 6)); // direct connect
    EXPECT_FALSE(menus.Step(ui, false, text, kind));
    ui.TypeText("127.0.0.1:8431");
    ASSERT_TRUE(ClickCell(0, 8)); // go
    ASSERT_TRUE(menus.Step(ui, false, text, kind));
    EXPECT_EQ(text, "127.0.0.1:8431");
    EXPECT_EQ(kind, 1);
    EXPECT_FALSE(menus.Step(ui, false, text, kind));

    menus.Back(ui); // the panel first
    EXPECT_TRUE(menus.IsShown(ui));
    menus.Back(ui);
    EXPECT_FALSE(menus.IsShown(ui));
}

} // namespace
} // namespace quarvane

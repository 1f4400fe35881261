// The menus state through the flat functions: the first screen, hidden steps, the Escape key, the
// login chooser and the plain-name login.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/online/pending_join_password.h"
#include "tests/online_menus/menus_fixture.h"

namespace quarvane::online_menus::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Loading a cache file that does not exist reports an Io error on stderr, which is captured around
// open().
TEST_F(MenusTest, WithoutACachedLoginTheChooserOpensAndTheReasonIsPrinted) {
    ::testing::internal::CaptureStderr();
    open();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("Can't load cached auth: Io("));
    // open() alone shows nothing; the menus appear only once show() is called.
    EXPECT_FALSE(menus_shown()) << "nothing shows before the main menu's button";
    show();
    EXPECT_TRUE(menus_shown());
    EXPECT_TRUE(shown("login chooser - back"));
    // The chooser by itself writes no login file.
    EXPECT_FALSE(cached_login_exists());
}

TEST_F(MenusTest, ACachedLoginOpensTheLoggedInMenu) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    EXPECT_TRUE(shown("multiplayer main menu - back"));
    EXPECT_FALSE(shown("login chooser - back"));
    // An unauthenticated login shows its name followed by " (unauthenticated)".
    EXPECT_EQ(text("multiplayer main menu - profile name"), "Ann (unauthenticated)");
}

TEST_F(MenusTest, ABrokenCachedLoginIsAParseErrorAndTheChooser) {
    // A truncated JSON cache file fails to parse, as the Parse error prefix checked below shows.
    std::ofstream(pref_.path() / online::kCachedAuthFile) << "{\"Jwt\":";
    ::testing::internal::CaptureStderr();
    open();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("Can't load cached auth: Parse("));
    show();
    EXPECT_TRUE(shown("login chooser - back"));
    // With the parse failure the chooser opens, and the broken file is removed as part of logging
    // out.
    EXPECT_FALSE(cached_login_exists()) << "the chooser logs out";
}

TEST_F(MenusTest, AHiddenStepDoesNothingAndItsClicksWaitForTheMenusToShow) {
    open();
    show();
    click("login chooser - unauthenticated button");
    // The chooser is hidden while its click has not yet been processed by any step.
    back(); // the chooser hides with the click still queued
    ASSERT_FALSE(menus_shown());
    // A step while hidden returns no command and does not handle the queued click.
    EXPECT_FALSE(step().text);
    EXPECT_FALSE(shown("skip login wizard - back"));

    show();
    EXPECT_TRUE(shown("login chooser - back")) << "the same chooser shows again";
    // The first step after showing again handles the click that was held back.
    EXPECT_FALSE(step().text);
    EXPECT_TRUE(shown("skip login wizard - back"));
    EXPECT_FALSE(shown("login chooser - back"));
}

TEST_F(MenusTest, EscapeInAWizardGoesBackToAFreshChooserAndLogsOut) {
    open();
    show();
    click("login chooser - unauthenticated button");
    step();
    ASSERT_TRUE(shown("skip login wizard - back"));
    // A login cached while the wizard is open; Escape must remove it.
    cache_login(unauthenticated("left behind"));

    back();
    EXPECT_FALSE(shown("skip login wizard - back"));
    EXPECT_TRUE(shown("login chooser - back"));
    EXPECT_FALSE(cached_login_exists());

    // The fresh chooser answers its buttons; the old wizard's buttons reach nothing.
    back();
    // The chooser is now the top screen, so a second Escape closes the menus altogether.
    EXPECT_FALSE(menus_shown());
}

TEST_F(MenusTest, EscapeInTheLoggedInMenuClosesTheTopmostPanelFirst) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    click("multiplayer main menu - direct connect");
    step();
    ASSERT_TRUE(shown("multiplayer direct connect - back"));

    // Escape closes the direct-connect panel first and leaves the logged-in menu shown.
    back();
    EXPECT_FALSE(shown("multiplayer direct connect - back"));
    EXPECT_TRUE(shown("multiplayer main menu - back"));
    back();
    EXPECT_FALSE(menus_shown());
    show();
    // Closing the menus with Escape does not log out: showing them again returns to the logged-in
    // menu.
    EXPECT_TRUE(shown("multiplayer main menu - back")) << "still logged in";
}

TEST_F(MenusTest, GoReturnsTheTypedAddressAndSetsThePassword) {
    cache_login(unauthenticated("Ann"));
    struct Case {
        std::optional<std::string_view> address;
        std::optional<std::string_view> password;
        std::string expected_address;
        std::string expected_password;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8431", "pé 1", "https://127.0.0.1:8431", "pé 1"},
        {std::nullopt, std::nullopt, "", ""},
        {"  not checked here ", std::nullopt, "  not checked here ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_address);
        // Each join is made from the menus of a game of its own.
        reopen();
        // Clears any password a previous case set, so an empty expected password is really tested.
        online::set_pending_join_password(std::nullopt);
        click("multiplayer main menu - direct connect");
        step();
        set_text("multiplayer direct connect - address typing", c.address);
        set_text("multiplayer direct connect - password real typing", c.password);
        click("multiplayer direct connect - go button");
        const Stepped s = step();
        ASSERT_TRUE(s.text);
        // A join command is reported with kind 1 here.
        EXPECT_EQ(s.kind, 1);
        EXPECT_EQ(*s.text, c.expected_address);
        EXPECT_EQ(online::pending_join_password(), c.expected_password);
        // The next step returns no command, so the join is not repeated.
        EXPECT_FALSE(step().text) << "one command per choice";
    }
}

// The menus built again after a join (every game builds them anew), and after a restart, show the
// address of the last join; a per-user directory without one leaves the field as defined.
TEST_F(MenusTest, TheLastJoinedAddressIsTypedAlreadyWhenTheMenusComeBack) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    // With no earlier join, the address field keeps the text it was defined with, which is none.
    EXPECT_EQ(text("multiplayer direct connect - address typing"), std::nullopt);
    click("multiplayer main menu - direct connect");
    step();
    set_text("multiplayer direct connect - address typing", "192.168.1.20:8431");
    click("multiplayer direct connect - go button");
    ASSERT_TRUE(step().text);
    multiplayer_menus_free(menus_);
    menus_ = nullptr;

    // A fresh UI tree and fresh menus in the same per-user directory, as a restarted game would
    // build them.
    ui_ = shipped_menus_ui();
    open();
    show();
    EXPECT_EQ(text("multiplayer direct connect - address typing"), "192.168.1.20:8431");
    // Still the field that takes the typing.
    EXPECT_TRUE(ui_->node(node("multiplayer direct connect - address typing")).is_typing());
}

TEST_F(MenusTest, TheKindIsWrittenOnlyWithACommand) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    // A sentinel value that no real kind uses in these tests.
    std::int32_t kind = 77;
    char* text = multiplayer_menus_step(menus_, flat_ui(), false, pref().c_str(), &kind);
    EXPECT_EQ(text, nullptr);
    // A step with no command leaves the kind untouched.
    EXPECT_EQ(kind, 77);
}

// ---- the login chooser and the plain-name login

TEST_F(MenusTest, CancelThenAnAccountLoginInOneFrameHidesAndDropsTheLogin) {
    open();
    show();
    // Cancel and the itch.io button in one frame: the cancel is handled first and closes the
    // chooser.
    click("login chooser - cancel button");
    click("login chooser - itch.io button");
    ::testing::internal::CaptureStderr();
    step();
    // Nothing is written to stderr, which this test takes to mean the itch.io click reached no
    // wizard or listener.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "the itch.io click came after the chooser closed";
    EXPECT_FALSE(menus_shown());
}

TEST_F(MenusTest, TheLastLoginAskedForInAFrameIsTheOneOpened) {
    open();
    show();
    click("login chooser - unauthenticated button");
    // Two logins requested in one frame; the Steam one, clicked last, is opened.
    click("login chooser - steam button");
    step();
    EXPECT_TRUE(shown("steam token wizard - back"));
    EXPECT_FALSE(shown("skip login wizard - back"));
    EXPECT_FALSE(shown("login chooser - back"));

    // Escape in that wizard is a fresh chooser, which answers its buttons.
    back();
    EXPECT_FALSE(shown("steam token wizard - back"));
    // The same two buttons clicked in the opposite order now open the plain-name wizard.
    click("login chooser - steam button");
    click("login chooser - unauthenticated button");
    step();
    EXPECT_TRUE(shown("skip login wizard - back"));
    EXPECT_FALSE(shown("steam token wizard - back"));
}

TEST_F(MenusTest, ContinueTakesTheNameExactlyAsTypedAndCachesIt) {
    // An untouched field gives an empty name; surrounding spaces and non-ASCII bytes are kept as
    // typed.
    const std::optional<std::string_view> names[] = {std::nullopt, " Ann  ", "pé"};
    for (const auto& name : names) {
        SCOPED_TRACE(name.value_or("(untouched)"));
        // Each name starts from fresh menus with no cached login.
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
        std::filesystem::remove(pref_.path() / online::kCachedAuthFile);
        open();
        show();
        click("login chooser - unauthenticated button");
        step();
        set_text("skip login wizard - username typing", name);
        click("skip login wizard - continue button");
        step();
        EXPECT_TRUE(shown("multiplayer main menu - back"));
        EXPECT_FALSE(shown("skip login wizard - back"));
        const std::string expected(name.value_or(""));
        // The profile line shows the name exactly as cached, followed by " (unauthenticated)".
        EXPECT_EQ(text("multiplayer main menu - profile name"), expected + " (unauthenticated)");
        auto cached = online::load_cached_auth(pref());
        ASSERT_TRUE(cached);
        EXPECT_EQ(*cached, unauthenticated(expected));
    }
}

TEST_F(MenusTest, AWizardsCancelBuildsANewChooser) {
    open();
    show();
    click("login chooser - unauthenticated button");
    step();
    // A login cached while the wizard is open; cancelling must remove it.
    cache_login(unauthenticated("stale"));
    click("skip login wizard - cancel button");
    step();
    EXPECT_TRUE(shown("login chooser - back"));
    EXPECT_FALSE(shown("skip login wizard - back"));
    EXPECT_FALSE(cached_login_exists());
}

TEST_F(MenusTest, ACachedLoginThatCannotBeRemovedIsReportedAndTheChooserStillOpens) {
    // A directory of the file's name, not empty, so removing it fails.
    pref_.write(std::filesystem::path(online::kCachedAuthFile) / "inside", "x");
    ::testing::internal::CaptureStderr();
    open();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The failure to remove the cache file is reported on stderr, and open() still goes ahead.
    EXPECT_THAT(err, HasSubstr("Auth JWT cache appears to exist at "));
    EXPECT_THAT(err, HasSubstr("but can't be removed: "));
    show();
    EXPECT_TRUE(shown("login chooser - back"));
}

TEST_F(MenusTest, ChoosingWithNoCachedLoginWritesNothing) {
    open();
    show();
    // With no cached login, opening and showing the chooser leaves the per-user directory empty.
    EXPECT_TRUE(std::filesystem::is_empty(pref_.path()));
}

TEST_F(MenusTest, APerUserDirectoryThatIsNotUtf8IsUsedByItsBytes) {
    // A directory name containing bytes that are not valid UTF-8.
    const std::filesystem::path odd = pref_.path() / "caf\xe9-\xff";
    std::filesystem::create_directory(odd);
    online::save_cached_auth(odd.native(), unauthenticated("Ann"));
    // The raw path bytes are passed straight to the flat functions, with no conversion.
    menus_ = multiplayer_menus_new(flat_ui(), false, odd.c_str());
    show();
    EXPECT_TRUE(shown("multiplayer main menu - back"));
    click("multiplayer main menu - back to login chooser");
    // A null kind pointer is passed; this step produces no command, so no kind needs writing.
    EXPECT_FALSE(multiplayer_menus_step(menus_, flat_ui(), false, odd.c_str(), nullptr));
    EXPECT_TRUE(shown("login chooser - back"));
    // Logging out removes the cache file from that very directory.
    EXPECT_FALSE(std::filesystem::exists(odd / online::kCachedAuthFile)) << "logged out in that directory";
}

// Screens are rebuilt on the same nodes: a listener left from an earlier screen must not act again.
TEST_F(MenusTest, AfterEveryScreenWasBuiltTwiceOneClickReachesOnlyTheCurrentMenu) {
    open();
    show();
    // Two rounds build the chooser, the wizard and the logged-in menu twice on the same nodes.
    for (int round = 0; round < 2; ++round) {
        click("login chooser - unauthenticated button");
        step();
        set_text("skip login wizard - username typing", "Ann");
        click("skip login wizard - continue button");
        step();
        ASSERT_TRUE(shown("multiplayer main menu - back"));
        if (round == 0) {
            click("multiplayer main menu - back to login chooser");
            step();
            ASSERT_TRUE(shown("login chooser - back"));
        }
    }
    // One click on "host" opens the host screen once, even though two menus were built on that
    // button.
    click("multiplayer main menu - host");
    step();
    EXPECT_TRUE(ui_->tree(node("host a game - back")).shown);
    // The stale listeners went at that click; the current ones still answer.
    ui_->set_shown(node("host a game - back"), false);
    click("multiplayer main menu - host");
    step();
    EXPECT_TRUE(ui_->tree(node("host a game - back")).shown);
    // The host screen lies over the menu: closed first, as a player would.
    click("host a game - close");
    step();
    EXPECT_FALSE(ui_->tree(node("host a game - back")).shown);
    click("multiplayer main menu - cancel button");
    step();
    EXPECT_FALSE(menus_shown());
}

} // namespace
} // namespace quarvane::online_menus::testing

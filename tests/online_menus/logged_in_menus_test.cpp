// The logged-in menu: the profile, the browser's part by login kind, the password mask, the icon and
// the login's expiry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/net/certificate.h"
#include "core/online/user_icon_download.h"
#include "core/online_menus/server_browser_state.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/net/loopback_http.h"
#include "tests/online_menus/menus_fixture.h"

namespace quarvane::online_menus::testing {
namespace {

using namespace std::chrono_literals;
using online::testing::AccountServiceDouble;
using online::testing::MatchmakingServiceDouble;
using online::testing::ScopedEndpoints;

// Nodes shown only when the menu has a browser part; checked together to tell whether that part is
// present.
const char* const kBrowserNodes[] = {"server browser - panel", "server browser - server token button",
                                     "server browser - connect button"};

// The system's temporary directory, where downloaded icons are kept, points into a directory of the
// test's own while it lives.
class ScopedTmpDir {
public:
    // Remembers any earlier TMPDIR so the destructor can restore it, or unset it if there was
    // none.
    ScopedTmpDir() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Not copyable: two copies would each restore TMPDIR when destroyed.
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    std::optional<std::string> old_;
};

// A token login needs both services: the browser reads the listings as soon as it is built.
class TokenMenusTest : public MenusTest {
protected:
    // The double mints on the wall clock, against which the menu reads a login's expiry.
    TokenMenusTest() { accounts_.set_now(static_cast<std::uint64_t>(online::UnixTime::now().seconds)); }

    // The menus go before the services they talk to.
    ~TokenMenusTest() override {
        // Set to null after freeing, so no later code holds a freed pointer.
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
        menus_ = nullptr;
        // Then waits up to 60 s for every icon download a test started, so none outlives the
        // test's servers and temporary directory.
        EXPECT_TRUE(online::wait_for_user_icon_downloads(60s));
    }

    // A login for itch.io user 42, shown as river_mayor; issued_at, when given, sets the mint
    // time, which the expiry tests move into the past.
    std::string itch_login(std::optional<std::string> icon_url = std::nullopt,
                           std::optional<std::uint64_t> issued_at = std::nullopt) const {
        return accounts_.mint_login(
            online::AuthProvider{online::AuthProvider::Itch{42}},
            online::UserDisplayInfo{"river_mayor", online::UserPlatform::Itch, icon_url}, issued_at);
    }

    // The menus on a token login, with the one listing the service sends chosen in the browser.
    void select_one_listing() {
        cache_login(jwt(itch_login()));
        open();
        show();
        step();
        // Waits for the browser's reader connection to the matchmaking double, so the listing sent
        // next has a connection to arrive on.
        ASSERT_TRUE(matches_.wait_for_accepted(online::testing::MatchesPort::Reader, 1));
        // One listing, added by its id, with one player of four and no password.
        matches_.send_to_all(
            online::testing::MatchesPort::Reader,
            R"({"ListingAddOrUpdate":["10000000-0000-4000-8000-000000000001",)"
            R"({"server_name":"Listed","server_player_count_now":1,"server_player_count_max":4,)"
            R"("server_began_time":0,"password_required":false,"created_by_user":{"Steam":"1"}}]})");
        const std::string entry = "server browser - entry protoindex 0";
        // The listing arrives asynchronously: frames are stepped 2 ms apart until its entry exists
        // and is shown, and the test fails after 20 s.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!ui_->lookup(entry) || !shown(entry)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the listing never showed";
            step();
            std::this_thread::sleep_for(2ms);
        }
        // The frame after the click makes this the chosen listing.
        click(entry);
        step();
    }

    ScopedTmpDir tmp_;
    AccountServiceDouble accounts_;
    MatchmakingServiceDouble matches_{accounts_};
    ScopedEndpoints endpoints_{matches_.endpoints()};
};

TEST_F(MenusTest, AnUnauthenticatedLoginHasNoBrowserAndExplainsItself) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    step();
    EXPECT_EQ(text("multiplayer main menu - profile name"), "Ann (unauthenticated)");
    // ? is the profile icon's text when there is no image to show.
    EXPECT_EQ(text("multiplayer main menu - profile icon"), "?");
    EXPECT_EQ(text("host a game - server name typing"), "Ann's Server");
    for (auto name : kBrowserNodes)
        EXPECT_FALSE(ui_->tree(node(name)).shown) << name;
    // The menu's two describe lines take their texts from the skip-login wizard's, so the check
    // compares them instead of fixed strings.
    for (auto i : {"1", "2"}) {
        const std::string describe = std::string("multiplayer main menu - unauth describe ") + i;
        EXPECT_TRUE(shown(describe));
        const auto from = text(std::string("skip login wizard - describe ") + i);
        ASSERT_TRUE(from.has_value()) << "the shipped wizard explains itself";
        EXPECT_EQ(text(describe), from);
    }
    // The opaque menus handle is read as the ServerBrowserState behind it, so its screen can be
    // inspected.
    const auto& state = *reinterpret_cast<ServerBrowserState*>(menus_);
    EXPECT_FALSE(std::get<LoggedIn>(state.screen()).menus->has_browser());
}

TEST_F(TokenMenusTest, ATokenThatDoesNotDecodeIsShownAsInvalidAndStillBrowses) {
    cache_login(jwt("not.a-token"));
    open();
    show();
    ::testing::internal::CaptureStderr();
    step();
    // A token that does not decode has no expiry, so the frame prints nothing about one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no expiry to pass";
    // The profile shows it as unauthenticated under <invalid token>, yet the browser part stays
    // because the login is still a token login.
    EXPECT_EQ(text("multiplayer main menu - profile name"), "<invalid token> (unauthenticated)");
    EXPECT_EQ(text("multiplayer main menu - profile icon"), "?");
    EXPECT_EQ(text("host a game - server name typing"), "<invalid token>'s Server");
    for (auto name : kBrowserNodes)
        EXPECT_TRUE(ui_->tree(node(name)).shown) << name;
    for (auto i : {"1", "2"})
        EXPECT_FALSE(shown(std::string("multiplayer main menu - unauth describe ") + i));
    const auto& state = *reinterpret_cast<ServerBrowserState*>(menus_);
    EXPECT_TRUE(std::get<LoggedIn>(state.screen()).menus->has_browser());
}

TEST_F(TokenMenusTest, ATokenLoginShowsItsNameAndPlatformAndStartsNoDownloadWithoutAnIcon) {
    cache_login(jwt(itch_login()));
    open();
    show();
    step();
    EXPECT_EQ(text("multiplayer main menu - profile name"), "river_mayor (itch.io)");
    EXPECT_EQ(text("multiplayer main menu - profile icon"), "?");
    // A zero-length wait succeeds only when no download is in flight.
    EXPECT_TRUE(online::wait_for_user_icon_downloads(0ms)) << "nothing was started";
}

// Every way out chosen in one frame: the typed address wins over the chosen listing, and both over the
// host configuration.
TEST_F(TokenMenusTest, InOneFrameATypedAddressBeatsAListingAndBothBeatHosting) {
    // An ASSERT inside the helper only returns from the helper; this wrapper stops the test too.
    ASSERT_NO_FATAL_FAILURE(select_one_listing());
    click("multiplayer main menu - direct connect");
    step();
    set_text("multiplayer direct connect - address typing", "127.0.0.1:8431");
    // The open panels lie over one another and over the menu; what they cover is pressed as if they
    // were not there.
    ui_->node(node("multiplayer main menu - host")).exec_click_listeners();
    step();
    ASSERT_TRUE(shown("host a game - back"));
    ASSERT_FALSE(shown("host a game - invalid config")) << "the shipped texts make a valid configuration";

    ui_->node(node("host a game - go button")).exec_click_listeners();
    ui_->node(node("multiplayer direct connect - go button")).exec_click_listeners();
    ui_->node(node("server browser - connect button")).exec_click_listeners();
    // All three go buttons fire before a single frame, which hands out just one command: the typed
    // address.
    const Stepped s = step();
    ASSERT_TRUE(s.text);
    // Kinds as these tests see them: 0 is a listing's join, 1 a typed address, 2 hosting.
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(*s.text, "127.0.0.1:8431");
    // Only the button of the command that left says so; a listing chosen afterwards starts nothing.
    EXPECT_EQ(text("multiplayer direct connect - go button"), "Connecting...");
    EXPECT_NE(text("server browser - connect button"), "Connecting...");
    ui_->node(node("server browser - connect button")).exec_click_listeners();
    EXPECT_FALSE(step().text);
}

// A listing's join says it is connecting on the button it left from.
TEST_F(TokenMenusTest, AListingsJoinSaysItIsConnecting) {
    ASSERT_NO_FATAL_FAILURE(select_one_listing());
    click("server browser - connect button");
    const Stepped s = step();
    ASSERT_TRUE(s.text);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(text("server browser - connect button"), "Connecting...");
    // The button stays active after its command; a second click on it simply starts nothing.
    EXPECT_TRUE(ui_->is_active(node("server browser - connect button")));
    click("server browser - connect button");
    EXPECT_FALSE(step().text);
}

// A join or a host takes seconds to start once handed out: the pressed button says so for as long as
// the menus are shown, and no further click hands out a second command.
TEST_F(MenusTest, TheButtonThatStartsAGameSaysSoAndASecondClickStartsNothing) {
    // panel_button opens the panel that holds go; kind is the command expected; label is the go
    // button's text once it has been pressed.
    struct Case {
        const char* panel_button;
        const char* go;
        std::int32_t kind;
        const char* label;
    };
    const Case cases[] = {
        {"multiplayer main menu - direct connect", "multiplayer direct connect - go button", 1,
         "Connecting..."},
        {"multiplayer main menu - host", "host a game - go button", 2, "Starting..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        // Each case reopens the menus on an unauthenticated login, so the previous case's pressed
        // button does not carry over.
        cache_login(unauthenticated("Ann"));
        reopen();
        click(c.panel_button);
        step();
        set_text("multiplayer direct connect - address typing", "127.0.0.1:8431");
        const auto label = text(c.go);
        // Checked before the press, so the label seen afterwards must come from the press.
        ASSERT_NE(label, c.label);
        click(c.go);
        const Stepped chosen = step();
        ASSERT_TRUE(chosen.text);
        EXPECT_EQ(chosen.kind, c.kind);
        EXPECT_EQ(text(c.go), c.label);
        EXPECT_TRUE(ui_->is_active(node(c.go)));

        // Clicked again, and the other way out as well: the menus stand still.
        click(c.go);
        ui_->node(node("multiplayer direct connect - go button")).exec_click_listeners();
        ui_->node(node("host a game - go button")).exec_click_listeners();
        // Three frames, none of which hands out a command.
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_FALSE(step().text) << "frame " << frame;
        EXPECT_EQ(text(c.go), c.label);
    }
}

TEST_F(MenusTest, ThePasswordIsMaskedOneStarPerByteWhileThePanelIsOpen) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    // pé is three bytes in UTF-8, the é taking two, so once the panel is open the mask shows three
    // stars.
    set_text("multiplayer direct connect - password real typing", "pé");
    step();
    // While the panel is closed, the mask does not mirror the typed text.
    EXPECT_NE(text("multiplayer direct connect - password fake"), "***") << "closed: not mirrored";

    click("multiplayer main menu - direct connect");
    step();
    step();
    EXPECT_EQ(text("multiplayer direct connect - password fake"), "***");
    // Setting the real text to none leaves the mask with no text, not an empty one.
    set_text("multiplayer direct connect - password real typing", std::nullopt);
    step();
    EXPECT_EQ(text("multiplayer direct connect - password fake"), std::nullopt);
}

TEST_F(MenusTest, TheSelectorsMoveTheTypingFocusBetweenAddressAndPassword) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    click("multiplayer main menu - direct connect");
    // Opening the panel focuses the address first, so a goes there.
    step();
    ui_->type_text("a");
    click("multiplayer direct connect - password typing selector");
    step();
    ui_->type_text("b");
    click("multiplayer direct connect - address typing selector");
    step();
    ui_->type_text("c");
    EXPECT_EQ(text("multiplayer direct connect - address typing"), "ac");
    EXPECT_EQ(text("multiplayer direct connect - password real typing"), "b");
    // Only the selector over the unfocused field is shown; the address is focused again, so only
    // the password's selector remains.
    EXPECT_FALSE(shown("multiplayer direct connect - address typing selector"));
    EXPECT_TRUE(shown("multiplayer direct connect - password typing selector"));
}

TEST_F(TokenMenusTest, TheIconFromAnHttpsServerBecomesTheProfileImage) {
    auto certificate = net::issue_certificate(accounts_.authority(), {"127.0.0.1"});
    ASSERT_TRUE(certificate);
    net::testing::LoopbackHttpServer icons(
        [](httplib::Server& s) {
            s.Get("/ann.png", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("icon bytes", "image/png");
            });
        },
        *certificate);
    cache_login(jwt(itch_login(icons.url() + "/ann.png")));
    open();
    show();
    EXPECT_EQ(text("multiplayer main menu - profile icon"), std::nullopt) << "cleared while it downloads";
    ASSERT_TRUE(online::wait_for_user_icon_downloads(60s));
    step();
    // After the download the node still holds no text; the icon appears among the UI's images
    // instead.
    EXPECT_EQ(text("multiplayer main menu - profile icon"), std::nullopt);
    std::optional<std::string> icon_path;
    auto& images = ui_->images();
    // The downloaded file is found by the quarvane-user-icon- part of its path, and it must lie in
    // the test's own TMPDIR.
    for (std::uint64_t i = 0; i < images.size(); ++i)
        if (images.path(i).find("quarvane-user-icon-") != std::string::npos) icon_path = images.path(i);
    ASSERT_TRUE(icon_path) << "the downloaded file became an image";
    EXPECT_EQ(std::filesystem::path(*icon_path).parent_path(), tmp_.path());
    std::ifstream in(*icon_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "icon bytes");
}

TEST_F(TokenMenusTest, AnIconThatArrivesAfterTheMenusWereFreedIsDropped) {
    // The icon server answers only once the menus are gone; the download's send then finds no menu.
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool release = false;
    net::testing::LoopbackHttpServer icons([&](httplib::Server& s) {
        s.Get("/late.png", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock guard(lock);
            asked = true;
            changed.notify_all();
            // The handler blocks for up to 60 s, until the test has freed the menus.
            changed.wait_for(guard, 60s, [&] { return release; });
            res.set_content("late", "image/png");
        });
    });
    cache_login(jwt(itch_login(icons.url() + "/late.png")));
    open();
    {
        std::unique_lock guard(lock);
        // Waits until the request has reached the server, so the download is in flight when the
        // menus are freed.
        ASSERT_TRUE(changed.wait_for(guard, 60s, [&] { return asked; }));
    }
    multiplayer_menus_free(menus_);
    menus_ = nullptr;
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    ::testing::internal::CaptureStderr();
    // The download finishes writing the file with no menus left to receive it, and nothing must be
    // printed.
    ASSERT_TRUE(online::wait_for_user_icon_downloads(60s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "the icon was written; nobody was there to show it";
}

TEST_F(TokenMenusTest, AnExpiredCachedLoginGoesToItsWizardOnTheFirstShownStep) {
    // itch.io logins last 30 days.
    cache_login(jwt(itch_login(std::nullopt, accounts_.now() - 31 * 86400)));
    open();
    step();
    const auto& state = *reinterpret_cast<ServerBrowserState*>(menus_);
    // Hidden menus do not act on the expiry, so the screen is still the logged-in one.
    EXPECT_TRUE(std::holds_alternative<LoggedIn>(state.screen())) << "hidden: nothing runs";
    show();
    step();
    EXPECT_TRUE(std::holds_alternative<ItchWizard>(state.screen()));
    EXPECT_TRUE(shown("itch token wizard - back"));
    EXPECT_FALSE(ui_->tree(node("multiplayer main menu - back")).shown);
}

TEST_F(TokenMenusTest, TheExpiryPassingWhileShownWinsOverTheEventsOfThatFrame) {
    // A fixed issue time, so expiry = 1,800,000,000 + 30 × 86,400 = 1,802,592,000.
    const std::uint64_t issued = 1'800'000'000;
    cache_login(jwt(itch_login(std::nullopt, issued)));
    // The state is built directly, so each step takes an explicit MenuClock instead of the wall
    // clock.
    ServerBrowserState state(*ui_, false, pref());
    state.show(*ui_);
    const auto steady = std::chrono::steady_clock::now();
    const std::int64_t expiry = std::int64_t(issued) + 30 * 86400;
    // One nanosecond before expiry, the login still holds.
    state.step(*ui_, false, pref(), MenuClock{online::UnixTime{expiry - 1, 999'999'999}, steady});
    EXPECT_TRUE(std::holds_alternative<LoggedIn>(state.screen()));
    // The log-out asked for in the same frame gives way to the renewal.
    click("multiplayer main menu - back to login chooser");
    // At exactly the expiry, 16 ms of steady time later, the renewal wizard opens instead of the
    // login chooser the click asked for.
    state.step(*ui_, false, pref(), MenuClock{online::UnixTime{expiry, 0}, steady + 16ms});
    EXPECT_TRUE(std::holds_alternative<ItchWizard>(state.screen()));
    EXPECT_TRUE(shown("itch token wizard - back"));
    EXPECT_FALSE(shown("login chooser - back"));
}

TEST_F(MenusTest, LoggingOutClosesEveryPanelOfTheMenu) {
    cache_login(unauthenticated("Ann"));
    open();
    show();
    click("multiplayer main menu - direct connect");
    step();
    // The panel covers the menu; the log-out arrives as the login's expiry would, with the panel open.
    ui_->node(node("multiplayer main menu - back to login chooser")).exec_click_listeners();
    step();
    EXPECT_TRUE(shown("login chooser - back"));
    EXPECT_FALSE(ui_->tree(node("multiplayer main menu - back")).shown);
    EXPECT_FALSE(ui_->tree(node("multiplayer direct connect - back")).shown);
    // Logging out also deletes the cached login.
    EXPECT_FALSE(cached_login_exists());
}

} // namespace
} // namespace quarvane::online_menus::testing

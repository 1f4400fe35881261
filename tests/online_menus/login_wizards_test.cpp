// The account logins' screens on the shipped tree: the itch.io wizard with its real local listener
// (asked over loopback by a real HTTP client), the Steam wizard over the real authorizer with the
// Steam library double and the account service double, and the way an expired login comes back
// through them.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/online/authorizer.h"
#include "core/online/browser_launcher.h"
#include "core/online/endpoints.h"
#include "core/online/steam_api_layer.h"
#include "core/online/user_icon_download.h"
#include "core/online_menus/server_browser_state.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/doubles/steam_api/steam_api_double.h"
#include "tests/online_menus/browser_fixture.h"
#include "tests/online_menus/menus_fixture.h"

namespace quarvane::online_menus::testing {
namespace {

using namespace std::chrono_literals;
using browser_test::FakeClipboard;
using online::AuthProvider;
using online::UserDisplayInfo;
using online::UserPlatform;
using online::testing::AccountServiceDouble;
using online::testing::MatchmakingServiceDouble;
using online::testing::ScopedEndpoints;
using online::testing::steam_double;

// Upper bound for every `eventually` poll: a condition that never comes true fails its assertion
// after 30 seconds instead of hanging the test.
constexpr auto kDeadline = 30s;
// The display info the account double returns for the Steam ticket registered in the constructor;
// the Steam tests expect its name as "Bo (Steam)" on the profile line.
const UserDisplayInfo kBo{"Bo", UserPlatform::Steam, std::nullopt};
// The Steam id tied to the double's ticket, and the one the expired Steam login is minted for, so
// the stale login and the daemon's newer one belong to the same account.
constexpr const char* kBoId = "76561190000000042";

// The loopback TCP ports this process listens on, from the kernel's socket table and our descriptors.
std::set<std::uint16_t> own_loopback_listeners() {
    // First pass: the inode of each socket descriptor this process holds. The kernel's table lists
    // the sockets of every process, and this set keeps other processes' listeners out of the
    // result.
    std::set<std::string> inodes;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(fds)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink writes no terminator and returns -1 on failure; reading at most 63 bytes
            // into the zeroed buffer, and using an empty string when n <= 0, leaves a failed link
            // matching nothing.
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            const std::string t(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            // A link such as "socket:[12345]" gives "12345": substr(8, size - 9) drops the
            // eight-character prefix and the closing bracket.
            if (t.starts_with("socket:[")) inodes.insert(t.substr(8, t.size() - 9));
        }
        closedir(fds);
    }
    std::set<std::uint16_t> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The table's first line is a column header, so it is read and dropped.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream in(line);
        // Every column up to the inode is read in order only to reach it; just the state, the
        // local address and the inode are used below.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // A row is kept only if it is listening, is bound to the loopback address and has an inode
        // this process owns. IPv6 sockets are listed in a separate table and never appear here.
        if (state != "0A" || !local.starts_with("0100007F:") || !inodes.contains(inode)) continue;
        // The local field is hex "ADDR:PORT"; substr(9) skips the address and colon, and base 16
        // parsing turns "…:1F90" into port 8080.
        ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

// Polls `done` every 2 ms until it holds (true) or kDeadline passes (false). The deadline is
// checked only after a failed call, so `done` always runs at least once.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A Message status gives its text as it is. Any other status is read as a Token and prefixed with
// "Token: "; the tests strip those seven characters with substr(7).
std::string authorizer_text() {
    const auto status = online::current_authorizer_status();
    if (const auto* m = std::get_if<online::AuthorizerStatus::Message>(&status.value)) return m->text;
    return "Token: " + std::get<online::AuthorizerStatus::Token>(status.value).token;
}

class WizardTest : public MenusTest {
protected:
    WizardTest() {
        // The double's clock is the wall clock: the logged-in menu reads a login's expiry against it.
        accounts_.set_now(static_cast<std::uint64_t>(online::UnixTime::now().seconds));
        // The Steam layer is pointed at the double's library before any test starts the authorizer
        // or opens the Steam wizard.
        online::steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
        steam_double().reset();
        // Tickets from this buffer log in as kBoId under kBo's name; the Steam token and
        // expired-Steam tests depend on this pairing.
        accounts_.add_steam_ticket(steam_double().ticket_buffer(), kBoId, kBo);
    }
    // The menus go before the services they talk to, and the daemon with them.
    ~WizardTest() override {
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
        menus_ = nullptr;
        if (authorizer_running_) online::stop_authorizer();
        // An empty launcher drops any test lambda, which may hold references to that test's
        // locals, before those locals are gone.
        online::set_browser_launcher({});
        // Members such as the account and matchmaking doubles are destroyed after this body runs,
        // so waiting here keeps icon downloads from outliving them.
        EXPECT_TRUE(online::wait_for_user_icon_downloads(60s));
    }

    // The flat handle is read as the C++ state so tests can see which screen is current; this is
    // valid only while menus_ is non-null.
    const ServerBrowserState& state() const { return *reinterpret_cast<const ServerBrowserState*>(menus_); }
    template <class S>
    bool current() const {
        return std::holds_alternative<S>(state().screen());
    }

    // Steps until `done` holds.
    bool steps_until(const std::function<bool()>& done) {
        // Each poll advances the menus one frame before checking, so work that arrives from other
        // threads (listener, authorizer) gets picked up within the deadline.
        return eventually([&] {
            step();
            return done();
        });
    }

    void start_authorizer() {
        // A zero pause and 1 ms intervals let the authorizer reach a token or a failure within
        // milliseconds instead of at its normal pace.
        online::AuthorizerTimings t;
        t.pause = 0ms;
        t.pump_interval = 1ms;
        t.after_failure = 1ms;
        online::start_authorizer(false, t);
        // Recorded so the destructor stops only an authorizer that a test actually started.
        authorizer_running_ = true;
    }

    std::string itch_login(const std::string& name = "river_mayor") const {
        // Every login minted here is for the same itch.io account; only the display name varies,
        // which is how the first-of-two test tells the posted tokens apart.
        return accounts_.mint_login(AuthProvider{AuthProvider::Itch{42}},
                                    UserDisplayInfo{name, UserPlatform::Itch, std::nullopt});
    }
    // No menus and no login, on a tree of their own, for the next row of a table.
    void fresh_menus() {
        if (menus_ != nullptr) multiplayer_menus_free(menus_);
        menus_ = nullptr;
        // A new UI tree clears whatever shown or hidden state the previous row left on the nodes.
        ui_ = shipped_menus_ui();
        // With the cache file gone, the next open() starts logged out and shows the chooser.
        std::filesystem::remove(pref_.path() / online::kCachedAuthFile);
    }
    // The origin the listener accepts: requests carrying it must see it echoed in
    // Access-Control-Allow-Origin.
    std::string origin() const { return online::account_service_base_url(false); }

    std::optional<online::JwtOrUnauth> cached() const {
        // A failed load becomes nullopt, so EXPECT_FALSE(cached()) covers both a missing file and
        // an unreadable one.
        auto login = online::load_cached_auth(pref());
        if (!login) return std::nullopt;
        return *login;
    }

    // The chooser's itch.io button and the step that builds the wizard; the wizard's listening port,
    // found in the process's sockets.
    std::uint16_t open_itch_wizard() {
        // Listeners the process already had, so the wizard's new port can be told apart from them.
        const auto before = own_loopback_listeners();
        open();
        show();
        click("login chooser - itch.io button");
        // One step turns the button's click into the wizard screen.
        step();
        EXPECT_TRUE(current<ItchWizard>());
        std::uint16_t port = 0;
        // The listener opens asynchronously, so the socket table is polled. If several new ports
        // appear, the set's ascending order leaves the highest in `port`.
        EXPECT_TRUE(eventually([&] {
            for (std::uint16_t p : own_loopback_listeners())
                if (!before.contains(p)) port = p;
            return port != 0;
        }));
        return port;
    }

    FakeClipboard clipboard_;
    AccountServiceDouble accounts_;
    MatchmakingServiceDouble matches_{accounts_};
    ScopedEndpoints endpoints_{matches_.endpoints()};
    bool authorizer_running_ = false;
};

// ---- the itch.io wizard ------------------------------------------------------------------------

TEST_F(WizardTest, TheListenerTellsItsPortAndTheCopiedAddressCarriesItFromTheNextTickOn) {
    const std::uint16_t port = open_itch_wizard();
    ASSERT_NE(port, 0);
    // Before the listener reports its port, the status still shows the opening message.
    EXPECT_EQ(text("itch token wizard - status"), "Opening local web server to receive JWT...");
    EXPECT_TRUE(shown("itch token wizard - back"));

    // A served request proves the port was told: the listener tells it before it accepts.
    httplib::Client client("127.0.0.1", port);
    // A preflight that carries the accepted origin is answered with 204 and no login.
    auto preflight = client.Options("/jwt", {{"Origin", origin()}});
    ASSERT_TRUE(preflight);
    ASSERT_EQ(preflight->status, 204);

    // The port and the copy reach one tick: the address of that tick was built without the port.
    click("itch token wizard - manual copy url");
    step();
    EXPECT_EQ(text("itch token wizard - status"),
              fmt::format("Local HTTP server listening on port {}.", port));
    // The copy made in the tick that first learns the port still holds the default state parameter
    // checked on the next line.
    EXPECT_EQ(FakeClipboard::board(), online::itch_oauth_url(false));
    EXPECT_TRUE(FakeClipboard::board()->ends_with("&state=123.45"));

    click("itch token wizard - manual copy url");
    step();
    // From the next tick on, the port is appended as the state parameter of the copied address.
    EXPECT_EQ(FakeClipboard::board(), online::itch_oauth_url(false) + fmt::format("&state={}", port));

    // The browser gets the same address; a launcher that fails says why on the status line.
    std::vector<std::string> launched;
    // The launcher records every URL and fails only on its second call, so the first launch is
    // silent and the second writes its error to the status line.
    online::set_browser_launcher([&](const std::string& url) -> std::expected<void, std::string> {
        launched.push_back(url);
        if (launched.size() == 2) return std::unexpected("no browser here");
        return {};
    });
    click("itch token wizard - launch browser");
    step();
    click("itch token wizard - launch browser");
    step();
    ASSERT_EQ(launched.size(), 2u);
    // The browser got exactly the address the second copy put on the clipboard.
    EXPECT_EQ(launched[0], *FakeClipboard::board());
    EXPECT_EQ(text("itch token wizard - status"), "Can't launch web browser: no browser here");
    // A failed launch keeps the wizard open, so the player can still paste.
    EXPECT_TRUE(current<ItchWizard>());
}

TEST_F(WizardTest, APostedTokenLogsInAndIsCachedTheFirstOfTwoWins) {
    const std::uint16_t port = open_itch_wizard();
    const std::string first = itch_login("first_mayor");
    const std::string second = itch_login("second_mayor");
    httplib::Client client("127.0.0.1", port);
    // Both tokens are answered alike, each with 200, "ok" and the CORS header; only which one logs
    // in tells them apart.
    for (const std::string& token : {first, second}) {
        auto posted = client.Post("/jwt", {{"Origin", origin()}}, token, "text/plain");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 200);
        EXPECT_EQ(posted->body, "ok");
        EXPECT_EQ(posted->get_header_value("Access-Control-Allow-Origin"), origin());
    }
    // The posted token reaches the menus from the listener's thread, so frames are stepped until
    // the login lands.
    ASSERT_TRUE(steps_until([&] { return current<LoggedIn>(); }));
    EXPECT_TRUE(shown("multiplayer main menu - back"));
    EXPECT_FALSE(shown("itch token wizard - back"));
    EXPECT_EQ(text("multiplayer main menu - profile name"), "first_mayor (itch.io)");
    // The cache holds the first token verbatim; the second post changed nothing.
    EXPECT_EQ(cached(), jwt(first));
    // The token text never appears on the wizard's status line; an absent text counts as empty.
    EXPECT_THAT(text("itch token wizard - status").value_or(""), ::testing::Not(::testing::HasSubstr(first)));
}

TEST_F(WizardTest, AForeignPageOrAnotherPathLogsNobodyIn) {
    const std::uint16_t port = open_itch_wizard();
    httplib::Client client("127.0.0.1", port);
    const std::string token = itch_login();
    // A page from any other origin is refused with 403.
    auto foreign = client.Post("/jwt", {{"Origin", "https://pages.example.invalid"}}, token, "text/plain");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    // Only the exact path "/jwt" is served: a query, a trailing slash or the root each get a plain
    // 404 with no CORS header.
    for (const char* path : {"/jwt?x=1", "/jwt/", "/"}) {
        auto other = client.Post(path, {{"Origin", origin()}}, token, "text/plain");
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->status, 404) << path;
        EXPECT_EQ(other->body, "not found") << path;
        EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin")) << path;
    }
    auto oversized =
        client.Post("/jwt", {{"Origin", origin()}}, std::string(64 * 1024 + 1, 'x'), "text/plain");
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->status, 413);
    // Whatever came in has been told by the time this answer comes.
    httplib::Client again("127.0.0.1", port);
    auto preflight = again.Options("/jwt", {{"Origin", origin()}});
    ASSERT_TRUE(preflight);
    // Two steps give the wizard a chance to act on anything the refused requests reported; none of
    // them logs in or writes the cache.
    step();
    step();
    EXPECT_TRUE(current<ItchWizard>());
    EXPECT_FALSE(cached());
}

TEST_F(WizardTest, TheClipboardIsTakenExactlyAsItIs) {
    struct Row {
        std::optional<std::string> board;
        std::string token;
        std::string profile;
    };
    const std::string login = itch_login();
    const std::vector<Row> rows{
        {std::nullopt, "", "<invalid token> (unauthenticated)"},
        {"", "", "<invalid token> (unauthenticated)"},
        {" pasted token\r\n", " pasted token\r\n", "<invalid token> (unauthenticated)"},
        {login, login, "river_mayor (itch.io)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.board.value_or("(nothing)"));
        fresh_menus();
        open_itch_wizard();
        // The clipboard is set after the wizard opens and is read at the submit click.
        FakeClipboard::board() = row.board;
        click("itch token wizard - manual typing submit");
        step();
        // A manual submit logs in within that same step whether the token is valid or not; only
        // the profile line shows the difference.
        ASSERT_TRUE(current<LoggedIn>());
        EXPECT_EQ(text("multiplayer main menu - profile name"), row.profile);
        EXPECT_EQ(cached(), jwt(row.token));
    }
}

TEST_F(WizardTest, LeavingTheWizardClosesTheListener) {
    struct Row {
        std::string what;
        std::function<void()> leave;
    };
    const std::vector<Row> rows{
        {"escape", [this] { back(); }},
        {"cancel",
         [this] {
             click("itch token wizard - cancel button");
             step();
         }},
        {"freed",
         [this] {
             multiplayer_menus_free(menus_);
             menus_ = nullptr;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fresh_menus();
        const std::uint16_t port = open_itch_wizard();
        // A login cached after the wizard opened; leaving to the chooser must remove it.
        cache_login(unauthenticated("stale"));
        row.leave();
        // The "freed" row leaves no menus to inspect, so only the listener checks apply to it.
        if (menus_ != nullptr) {
            EXPECT_TRUE(current<LoginChooser>());
            EXPECT_TRUE(shown("login chooser - back"));
            EXPECT_FALSE(cached_login_exists()) << "back at the chooser is logged out";
        }
        // The port must disappear from this process's listeners, whichever way the wizard was
        // left.
        EXPECT_TRUE(eventually([&] { return !own_loopback_listeners().contains(port); }));
        httplib::Client client("127.0.0.1", port);
        // Five seconds is the most a connection attempt can take; a closed port makes the request
        // fail instead of answering.
        client.set_connection_timeout(5s);
        EXPECT_FALSE(client.Options("/jwt")) << "still answering";
    }
}

TEST_F(WizardTest, AListenerThatCannotOpenItsSocketSaysSoAndTheClipboardStillLogsIn) {
    // Only the wizard's nodes are shown, because click() asserts that the pointer hits the named
    // node and nothing covers it.
    ui_->set_shown(node("login chooser - back"), false);
    // An address of no interface here cannot be bound.
    auto wizard = itch_wizard_new(*ui_, false, online::ItchListenerOptions{"192.0.2.1"});
    ui_->set_shown(wizard.root, true);
    std::optional<Screen> next;
    // The wizard is ticked directly until its status leaves the opening message, meaning the
    // failed bind has been reported.
    ASSERT_TRUE(eventually([&] {
        next = itch_wizard_tick(wizard, *ui_, false, pref());
        return text("itch token wizard - status") != "Opening local web server to receive JWT...";
    }));
    EXPECT_THAT(text("itch token wizard - status").value_or(""),
                ::testing::StartsWith("Can't listen for JWT in local HTTP server: 192.0.2.1"));
    // A failed listener leaves the wizard open: the tick returns no next screen.
    ASSERT_FALSE(next);

    FakeClipboard::board() = "pasted";
    click("itch token wizard - manual typing submit");
    // With the clipboard set, a single tick after the submit yields the logged-in screen.
    next = itch_wizard_tick(wizard, *ui_, false, pref());
    ASSERT_TRUE(next);
    EXPECT_TRUE(std::holds_alternative<LoggedIn>(*next));
    EXPECT_EQ(cached(), jwt("pasted"));
}

// ---- the chooser's two account buttons ---------------------------------------------------------

TEST_F(WizardTest, ItchThenSteamInOneFrameDropsTheItchWizardAndItsListener) {
    const auto before = own_loopback_listeners();
    // Both buttons are clicked before one step, so that step sees both clicks and the Steam
    // button, clicked last, decides the screen.
    open();
    show();
    click("login chooser - itch.io button");
    click("login chooser - steam button");
    step();
    EXPECT_TRUE(current<SteamWizard>());
    EXPECT_TRUE(shown("steam token wizard - back"));
    EXPECT_FALSE(shown("itch token wizard - back"));
    EXPECT_FALSE(shown("login chooser - back"));
    // The dropped wizard's listener ends: no port of it is left open.
    EXPECT_TRUE(eventually([&] { return own_loopback_listeners() == before; }));
}

// ---- the Steam wizard ----------------------------------------------------------------------------

TEST_F(WizardTest, TheSteamWizardShowsTheAuthorizersStatusOnEveryTick) {
    open();
    show();
    click("login chooser - steam button");
    // The first step builds the Steam wizard; the second writes the authorizer's status to it.
    step();
    ASSERT_TRUE(current<SteamWizard>());
    step();
    EXPECT_EQ(text("steam token wizard - status"),
              "The auto Steam JWT daemon is not running at this moment.");

    // The double's script makes Steam initialisation fail with no client, so the authorizer
    // reports a credentials failure instead of a token.
    online::testing::SteamDoubleScript script;
    script.init_result = online::steam::kInitNoSteamClient;
    script.init_message = "no client";
    steam_double().reset(script);
    ::testing::internal::CaptureStderr();
    start_authorizer();
    const std::string failed =
        "Failed to gather credentials:\nGetSteamTicket(ClientInitError(NoSteamClient: no client))";
    // The failure text is compared exactly; on timeout the last status seen is printed.
    EXPECT_TRUE(steps_until([&] { return text("steam token wizard - status") == failed; }))
        << text("steam token wizard - status").value_or("");
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(current<SteamWizard>());

    // A cancel with no token goes back to a fresh chooser.
    click("steam token wizard - cancel button");
    step();
    EXPECT_TRUE(current<LoginChooser>());
    EXPECT_TRUE(shown("login chooser - back"));
}

TEST_F(WizardTest, ATokenWinsOverACancelOfTheSameStep) {
    // The authorizer holds a token before the menus open, so the wizard's first tick after the
    // cancel click already finds it there.
    start_authorizer();
    ASSERT_TRUE(eventually([] { return authorizer_text().starts_with("Token: "); })) << authorizer_text();
    // Drops the seven-character "Token: " prefix and keeps the token.
    const std::string token = authorizer_text().substr(7);
    open();
    show();
    click("login chooser - steam button");
    step();
    ASSERT_TRUE(current<SteamWizard>());
    click("steam token wizard - cancel button");
    step();
    // The token is taken in the same step as the cancel, and the player is logged in rather than
    // sent back to the chooser.
    ASSERT_TRUE(current<LoggedIn>());
    EXPECT_EQ(text("multiplayer main menu - profile name"), "Bo (Steam)");
    EXPECT_EQ(cached(), jwt(token));
    // The daemon's token never appears in the wizard's status text.
    EXPECT_THAT(text("steam token wizard - status").value_or(""),
                ::testing::Not(::testing::HasSubstr(token)));
}

// ---- an expired login ----------------------------------------------------------------------------

TEST_F(WizardTest, AnExpiredItchLoginGoesToTheItchWizard) {
    // itch.io logins last 30 days.
    cache_login(jwt(accounts_.mint_login(AuthProvider{AuthProvider::Itch{42}},
                                         UserDisplayInfo{"river_mayor", UserPlatform::Itch, std::nullopt},
                                         accounts_.now() - 31 * 86400)));
    // The socket snapshot is taken before open(), so the check at the end sees the wizard's new
    // listener.
    const auto before = own_loopback_listeners();
    open();
    show();
    // The expired login still opens the logged-in menu; the expiry is noticed only on the first
    // step.
    ASSERT_TRUE(current<LoggedIn>());
    step();
    EXPECT_TRUE(current<ItchWizard>());
    EXPECT_TRUE(shown("itch token wizard - back"));
    // Checks the whole menu tree, not one node, to show the logged-in menu was hidden when the
    // wizard replaced it.
    EXPECT_FALSE(ui_->tree(node("multiplayer main menu - back")).shown);
    EXPECT_EQ(text("itch token wizard - status"), "Opening local web server to receive JWT...");
    EXPECT_TRUE(eventually([&] { return own_loopback_listeners().size() > before.size(); }))
        << "the wizard listens";
}

TEST_F(WizardTest, AnExpiredSteamLoginComesBackAtOnceWithTheDaemonsNewerToken) {
    // Steam logins last two hours.
    const std::string old =
        accounts_.mint_login(AuthProvider{AuthProvider::Steam{kBoId}}, kBo, accounts_.now() - 3 * 3600);
    cache_login(jwt(old));
    start_authorizer();
    ASSERT_TRUE(eventually([] { return authorizer_text().starts_with("Token: "); })) << authorizer_text();
    const std::string newer = authorizer_text().substr(7);
    // The daemon minted a fresh token; matching the stale one would make the test prove nothing.
    ASSERT_NE(newer, old);
    open();
    show();
    // The first step notices the expiry and opens the Steam wizard.
    step();
    ASSERT_TRUE(current<SteamWizard>());
    // The next step takes the daemon's token and logs straight back in, with no click.
    step();
    ASSERT_TRUE(current<LoggedIn>());
    EXPECT_EQ(cached(), jwt(newer));
    // A third step shows the newer login is not itself treated as expired.
    step();
    EXPECT_TRUE(current<LoggedIn>()) << "the newer login has not expired";
}

} // namespace
} // namespace quarvane::online_menus::testing

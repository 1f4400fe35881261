// The server browser on the shipped UI against the local matchmaking and account services: listings
// as entries, selection, connecting with and without a join password, abuse reports, the
// publishing-token dialog with its timings (driven by the clock the test passes) and the token units.
#include "core/online_menus/server_browser_ui.h"

#include "core/online/account_requests.h"
#include "core/online/login_files.h"
#include "core/online/matches_messages.h"
#include "core/online/pending_join_password.h"
#include "core/online_menus/time_units.h"
#include "core/online_menus/token_request.h"
#include "quarvane/flat/online_units.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/online_menus/browser_fixture.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::online_menus {
namespace {

using namespace std::chrono_literals;
using browser_test::click;
using browser_test::FakeClipboard;
using browser_test::shown;
using browser_test::text_of;
using online::AuthProvider;
using online::testing::AccountServiceDouble;
using online::testing::MatchesPort;
using online::testing::MatchmakingServiceDouble;
using online::testing::Route;
using online::testing::RouteSwitch;
using online::testing::ScopedEndpoints;

// kWait caps each real-time polling loop in this file. The doubles answer on their own threads, so
// tests poll with ticks rather than expect an answer on the next frame.
constexpr auto kWait = 20s;

// Used with set_switch, the switch makes the double park the route's requests until release_held.
// Every test that holds a route releases it before it ends.
RouteSwitch held() {
    RouteSwitch s;
    s.hold = true;
    return s;
}
// Used with set_switch, the switch makes the route answer with status 500 and body "down". The
// token dialog turns that into the text that begins with kTokenFailurePrefix.
RouteSwitch failing() {
    RouteSwitch s;
    s.status = 500;
    s.body = "down";
    return s;
}

// The parse result is dereferenced unchecked, so only well-formed UUID literals may be passed
// here.
Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}
// kA, kB and kC ascend in their leading byte, so sorting by UUID puts them in the order A, B, C
// whatever order they are added in.
const Uuid kA = uuid("10000000-0000-4000-8000-000000000001");
const Uuid kB = uuid("20000000-0000-4000-8000-000000000002");
const Uuid kC = uuid("30000000-0000-4000-8000-000000000003");
// kFirst is below kA in every byte, so it sorts before all three and pushes their entries down by
// one.
const Uuid kFirst = uuid("00000000-0000-4000-8000-000000000000");
// When the listed games began, in the service's milliseconds since the Unix epoch: a real moment. At the
// epoch itself the begin time, carried back in an abuse report, can come out a few nanoseconds before
// the epoch when the two clocks it is read against are read a moment apart, and fail to encode.
constexpr std::uint64_t kBeganMillis = 1'765'000'000'000;

// Names one node of entry i. An empty part gives the entry's root, and a suffix gives a child; for
// example entry(" - name", 2) gives "server browser - entry proto - nameindex 2".
std::string entry(std::string_view part, std::size_t i) {
    return fmt::format("server browser - entry proto{}index {}", part, i);
}

// Member order matters: matches_ is built on accounts_, and endpoints_ on matches_. browser_ is
// optional so a test can destroy it and build another on the same ui_ tree.
class Browser : public ::testing::Test {
protected:
    // The destructor body runs before any member is destroyed, so the browser goes while both
    // doubles still serve. The pending join password and token units are set through free
    // functions rather than fixture members, so they are put back here for the next test.
    ~Browser() override {
        browser_.reset();
        online::set_pending_join_password(std::nullopt);
        set_token_units("Days");
    }

    // Each call mints a login from the account double for an Itch user named Ada. The token test
    // calls it again to look for the token's leading characters in the captured output.
    std::string login_token() const {
        return accounts_.mint_login(AuthProvider{AuthProvider::Itch{5}},
                                    online::UserDisplayInfo{"Ada", online::UserPlatform::Itch, ""});
    }

    // Short copy-label and reader timings keep waits small. Without the reader, tests drive the
    // browser with feed or reader_events alone. readers_ counts every accepted reader connection
    // across starts, so a rebuilt browser waits for its own connection rather than one already
    // accepted.
    ServerBrowserUi& start(bool with_reader = true) {
        ServerBrowserOptions options;
        options.copy_label_reset = 50ms;
        options.reader_timings = {50ms, 200ms};
        options.start_listings_reader = with_reader;
        browser_.emplace(*ui_, login_token(), false, pref_.path(), options);
        // Clicks land only on shown nodes, so the panel is shown by hand as the game's menus would
        // not be here.
        ui_->set_shown(ui_->index_of("server browser - panel"), true);
        if (with_reader) {
            EXPECT_TRUE(matches_.wait_for_accepted(MatchesPort::Reader, ++readers_));
        }
        return *browser_;
    }

    // The browser sees only now_, which tests move by hand, so no timed step happens unless a test
    // advances it. Every join that tick returns is also recorded in joins_.
    std::optional<Uuid> tick() {
        auto join = browser_->tick(*ui_, pref_.path(), now_);
        if (join) joins_.push_back(*join);
        return join;
    }
    // Ticks until `done` holds; fails after kWait.
    void tick_until(const std::function<bool()>& done, std::string_view what) {
        // The deadline runs on real time because the doubles answer in real time. now_ is left
        // alone inside this loop, so nothing that waits on the test clock can fire while polling.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            tick();
            if (done()) return;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "never: " << what;
    }

    // Sends one ListingAddOrUpdate frame to every reader connection the matchmaking double holds.
    // The doubled braces are fmt escapes, password is printed as true or false, and creator
    // becomes a Steam user id, which is what a report blocks.
    void add(Uuid id, std::string_view name, bool password, std::string_view creator = "1") {
        matches_.send_to_all(MatchesPort::Reader,
                             fmt::format(R"({{"ListingAddOrUpdate":["{}",{{"server_name":"{}",)"
                                         R"("server_player_count_now":1,"server_player_count_max":4,)"
                                         R"("server_began_time":{},"password_required":{},)"
                                         R"("created_by_user":{{"Steam":"{}"}}}}]}})",
                                         id.to_string(), name, kBeganMillis, password, creator));
    }
    // The browser learns of the removal only through the reader connection, so tests wait for the
    // entries afterwards.
    void remove(Uuid id) {
        matches_.send_to_all(MatchesPort::Reader, fmt::format(R"({{"ListingRemove":"{}"}})", id.to_string()));
    }

    // Hands the browser a snapshot of its own, as the listings reader would.
    void feed(const std::vector<std::pair<Uuid, online::ListingPublicInfo>>& listings) {
        // The snapshot is a map keyed by UUID, so a repeated id keeps only its last info. The send
        // result is ignored.
        auto cell = std::make_shared<online::ListingsCell>();
        for (const auto& [id, info] : listings)
            cell->map[id] = info;
        (void)browser_->reader_events().send({online::ListingsReaderEvent::ListingsChanged{cell}});
    }

    // The numbers of the entries drawn active, among all entries made so far, shown or not.
    std::vector<std::size_t> active_entries() const {
        // Walks entry indices from 0 up to the first index with no node. Entries are hidden rather
        // than removed, so hidden entries are counted too.
        std::vector<std::size_t> out;
        for (std::size_t i = 0;; ++i) {
            const auto root = ui_->lookup(entry("", i));
            if (!root) return out;
            if (ui_->is_active(*root)) out.push_back(i);
        }
    }

    // The texts of the shown entries, in list order.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (std::size_t i = 0;; ++i) {
            const auto root = ui_->lookup(entry("", i));
            if (!root || !ui_->tree(*root).shown) return out;
            out.push_back(text_of(*ui_, entry(" - name", i)).value_or("<none>"));
        }
    }
    // The failure message lists the expected names, so a timeout shows what was awaited.
    void wait_entries(const std::vector<std::string>& expected) {
        tick_until([&] { return entries() == expected; },
                   fmt::format("entries {}", fmt::join(expected, ", ")));
    }

    // Matches the reader-port frame text byte for byte. Callers build the expected text with the
    // same encoder the browser uses, so the encodings line up.
    bool received(const std::string& frame) const {
        return matches_.wait_for_frames([&](const auto& frames) {
            for (const auto& f : frames)
                if (f.port == MatchesPort::Reader && f.text == frame) return true;
            return false;
        });
    }

    // Returns the request bodies sent to the publishing-mint path, in the order the account double
    // recorded them, so tests can count and compare lifespans asked for.
    std::vector<std::string> publishing_requests() const {
        std::vector<std::string> out;
        for (const auto& r : accounts_.requests())
            if (r.path == online::kMintPublishingPath) out.push_back(r.body);
        return out;
    }

    AccountServiceDouble accounts_;
    MatchmakingServiceDouble matches_{accounts_};
    ScopedEndpoints endpoints_{matches_.endpoints()};
    quarvane::test::TempDir pref_;
    FakeClipboard clipboard_;
    std::unique_ptr<UiState> ui_ = browser_test::shipped_ui();
    // Starts one hour past the menu clock's zero. Tests add to it to cross the dialog's 400 ms, 5
    // s and 300 s limits exactly.
    MenuClock::time_point now_ = MenuClock::time_point{} + 1h;
    std::optional<ServerBrowserUi> browser_;
    std::vector<Uuid> joins_;
    std::size_t readers_ = 0;
};

TEST_F(Browser, ListingsShowInUuidOrderAndTheSelectionFollowsItsListing) {
    start();
    // With nothing selected, the connect button is drawn inactive.
    EXPECT_FALSE(ui_->is_active(ui_->index_of("server browser - connect button")));
    // The listings arrive as C, A, B and are expected sorted as A, B, C.
    add(kC, "C", false);
    add(kA, "A", false);
    add(kB, "B", false);
    wait_entries({"A", "B", "C"});

    // The same listings arriving in another order make the same entries.
    for (Uuid id : {kA, kB, kC})
        remove(id);
    wait_entries({});
    add(kB, "B", false);
    add(kC, "C", false);
    add(kA, "A", false);
    wait_entries({"A", "B", "C"});

    // Entry 1 holds B, so this selects kB, and the next tick activates the connect button.
    click(*ui_, entry("", 1));
    tick();
    EXPECT_TRUE(ui_->is_active(ui_->index_of("server browser - connect button")));
    EXPECT_TRUE(ui_->is_active(ui_->index_of(entry("", 1))));

    // A listing sorted before it moves the selected one down; the selection goes with it.
    add(kFirst, "First", false);
    // Adding kFirst shifts B to index 2. The active entry must follow B there rather than stay at
    // index 1.
    wait_entries({"First", "A", "B", "C"});
    EXPECT_TRUE(ui_->is_active(ui_->index_of("server browser - connect button")));
    EXPECT_TRUE(ui_->is_active(ui_->index_of(entry("", 2))));
    EXPECT_FALSE(ui_->is_active(ui_->index_of(entry("", 1))));
    click(*ui_, "server browser - connect button");
    // The join comes back as kB, confirming the selection is tied to the listing rather than the
    // index.
    EXPECT_EQ(tick(), kB);

    // Its removal clears the selection.
    remove(kB);
    wait_entries({"First", "A", "C"});
    EXPECT_FALSE(ui_->is_active(ui_->index_of("server browser - connect button")));
    // Clicking the inactive button yields no join.
    click(*ui_, "server browser - connect button");
    EXPECT_EQ(tick(), std::nullopt);
}

TEST_F(Browser, ConnectingWithoutAPasswordJoinsAtOnceWithNoPendingPassword) {
    start();
    // A leftover password is planted to show that a join without a password clears it.
    online::set_pending_join_password("from before");
    add(kA, "A", false);
    wait_entries({"A"});
    click(*ui_, entry("", 0));
    tick();
    click(*ui_, "server browser - connect button");
    testing::internal::CaptureStdout();
    EXPECT_EQ(tick(), kA);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Server browser: Sending signal to connect to server UUID '" + kA.to_string() + "'\n");
    EXPECT_EQ(online::pending_join_password(), std::nullopt);
    // The connect request goes out on the reader connection as the encoded WantToConnect message
    // for kA.
    EXPECT_TRUE(received(online::encode_listings_reader_msg(
        {online::ListingsReaderMsgToServer::WantToConnect{kA, true, std::nullopt}})));
}

TEST_F(Browser, ConnectingWithAPasswordWaitsForContinueAndJoinsWithWhatWasTyped) {
    struct Case {
        std::optional<std::string> typed;
        std::string mask;
    };
    // The second case reuses the browser and listing from the first, so it also checks that the
    // password dialog can be opened again after it was closed.
    for (const Case& c : {Case{"p\xC3\xA9", "***"}, Case{std::nullopt, ""}}) {
        SCOPED_TRACE(c.typed.value_or("<nothing>"));
        joins_.clear();
        if (!browser_) {
            start();
            add(kA, "A", true);
            wait_entries({"A"});
        }
        EXPECT_EQ(text_of(*ui_, entry(" - password", 0)), "Password Required");
        click(*ui_, entry("", 0));
        tick();
        // Text left in the typing field before opening must not survive: the dialog clears it when
        // shown, which the next lines check.
        ui_->set_text(ui_->index_of("game server password - password typing"), "left over");
        click(*ui_, "server browser - connect button");
        EXPECT_EQ(tick(), std::nullopt);
        EXPECT_TRUE(shown(*ui_, "game server password - back"));
        EXPECT_EQ(text_of(*ui_, "game server password - password typing"), std::nullopt);
        if (c.typed) ui_->type_text(*c.typed);
        // Typing alone never joins; only continue does, after any number of frames.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tick(), std::nullopt);
        EXPECT_EQ(text_of(*ui_, "game server password - password fake").value_or(""), c.mask);

        click(*ui_, "game server password - continue");
        EXPECT_EQ(tick(), kA);
        // The pending password becomes what was typed, or an empty string when nothing was typed.
        EXPECT_EQ(online::pending_join_password(), c.typed.value_or(""));
        click(*ui_, "game server password - close");
        tick();
        EXPECT_FALSE(shown(*ui_, "game server password - back"));
    }
    EXPECT_TRUE(received(online::encode_listings_reader_msg(
        {online::ListingsReaderMsgToServer::WantToConnect{kA, true, std::nullopt}})));
}

TEST_F(Browser, AReportBlocksTheCreatorOnEveryEntryAndIsWrittenToDisk) {
    // The pref directory starts empty, so loading the block list fails. rfind with position 0
    // checks that stderr starts with the Io error line.
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "Failed to load locally blocked users from disk: Io(", 0),
              0u);
    // kA and kB share creator "7", while kC comes from "8". Reporting entry 1, which holds B, must
    // block both of creator 7's listings.
    add(kA, "Spam", false, "7");
    add(kB, "More spam", true, "7");
    add(kC, "Fine", false, "8");
    wait_entries({"Spam", "More spam", "Fine"});

    click(*ui_, entry(" - report abuse", 1));
    tick();
    ASSERT_TRUE(shown(*ui_, "report abuse - back"));
    ui_->type_text("ads everywhere");
    click(*ui_, "report abuse - send");
    tick();
    EXPECT_FALSE(shown(*ui_, "report abuse - back"));
    // This is checked after one tick without waiting, so the block is applied in the same frame
    // the report is sent. Blocked entries show their server id instead of a name.
    EXPECT_EQ(entries(), (std::vector<std::string>{"Blocked user. Server ID: " + kA.to_string(),
                                                   "Blocked user. Server ID: " + kB.to_string(), "Fine"}));

    EXPECT_TRUE(matches_.wait_for_frames([&](const auto& frames) {
        for (const auto& f : frames) {
            if (f.port == MatchesPort::Reader && f.text.starts_with(R"({"ReportServerAbuse":)") &&
                f.text.find(R"("offending_server_uuid":")" + kB.to_string()) != std::string::npos &&
                f.text.find(R"("server_name":"More spam")") != std::string::npos &&
                f.text.find(R"("extra_context_typed":"ads everywhere")") != std::string::npos)
                return true;
        }
        return false;
    }));
    // The block list is written to the pref directory and holds exactly the Steam user "7".
    auto saved = online::load_locally_blocked_users(pref_.path().native());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->blocked_users, (std::set<AuthProvider>{AuthProvider{AuthProvider::Steam{"7"}}}));

    // A browser built later reads the set back.
    testing::internal::CaptureStderr();
    browser_.reset();
    start();
    // With the file now present, a new browser loads it silently.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    add(kC, "Fine again", false, "8");
    add(kA, "Spam", false, "7");
    // kA sorts before kC, so the blocked entry comes first, and the block still applies after the
    // rebuild.
    wait_entries({"Blocked user. Server ID: " + kA.to_string(), "Fine again"});
}

// Fed by the test alone: entries are made as the list grows and hidden as it shrinks, never removed; a
// browser built again on the same tree takes them over.
TEST_F(Browser, EntriesGrowWithTheListAndSurplusOnesAreHidden) {
    start(false);
    const auto feed = [&](std::vector<std::string> names) {
        auto cell = std::make_shared<online::ListingsCell>();
        for (std::size_t i = 0; i < names.size(); ++i) {
            Uuid id;
            // Only the last byte is set, so the UUIDs sort in the same order as i and the names.
            id.bytes[15] = static_cast<std::uint8_t>(i);
            cell->map[id] = online::ListingPublicInfo{names[i], 0, 1, {}, false, {}};
        }
        (void)browser_->reader_events().send({online::ListingsReaderEvent::ListingsChanged{cell}});
    };
    testing::internal::CaptureStdout();
    feed({"a", "b", "c"});
    tick();
    // One count line is printed for each snapshot the browser takes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "entries count for server browser: 3\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "c"}));

    feed({"a"});
    tick();
    EXPECT_EQ(entries(), std::vector<std::string>{"a"});
    // Entry 2 still exists after the list shrinks to one; it is only hidden.
    EXPECT_FALSE(ui_->tree(ui_->index_of(entry("", 2))).shown);

    feed({"a", "b", "c", "d"});
    tick();
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Four listings make exactly four entries, so no node exists at index 4.
    EXPECT_FALSE(ui_->lookup(entry("", 4)));

    // Built again: the old entries start hidden and answer the new browser only.
    const std::size_t nodes = ui_->node_count();
    browser_.reset();
    start(false);
    EXPECT_EQ(entries(), std::vector<std::string>{});
    feed({"x", "y"});
    tick();
    EXPECT_EQ(entries(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(ui_->node_count(), nodes) << "no entry copied twice";
    // An old entry answers a click from the new browser, which activates the connect button.
    click(*ui_, entry("", 1));
    tick();
    EXPECT_TRUE(ui_->is_active(ui_->index_of("server browser - connect button")));

    (void)browser_->reader_events().send(
        {online::ListingsReaderEvent::Status{"Connecting to infrastructure..."}});
    tick();
    EXPECT_TRUE(shown(*ui_, "server browser - error message"));
    EXPECT_EQ(text_of(*ui_, "server browser - error message"), "Connecting to infrastructure...");
    (void)browser_->reader_events().send({online::ListingsReaderEvent::Status{std::nullopt}});
    tick();
    EXPECT_FALSE(shown(*ui_, "server browser - error message"));

    // An address nobody asked for is only remarked on.
    testing::internal::CaptureStderr();
    (void)browser_->reader_events().send({online::ListingsReaderEvent::ServerAddress{}});
    // No join comes of an unasked-for address; only the stderr line shows it.
    EXPECT_EQ(tick(), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Strange. We got a server address from matches infrastructure, without asking for it.\n");
}

// Many listings, whatever order the snapshot holds them in, are shown in the order of their UUIDs, both
// for UUIDs spread like random ones and for UUIDs that share their leading bytes or sit at the ends of
// the range.
TEST_F(Browser, ManyListingsShowInUuidOrderHoweverTheirUuidsAreSpread) {
    start(false);
    // Writes high into bytes 0 to 7 and low into bytes 8 to 15, most significant byte first, so
    // byte order equals the numeric order of (high, low). For example, make(9, 0) sets only
    // bytes[7] to 9.
    const auto make = [](std::uint64_t high, std::uint64_t low) {
        Uuid id;
        for (std::size_t b = 0; b < 8; ++b) {
            id.bytes[b] = static_cast<std::uint8_t>(high >> (56 - 8 * b));
            id.bytes[8 + b] = static_cast<std::uint8_t>(low >> (56 - 8 * b));
        }
        return id;
    };
    // A fixed seed makes every case draw the same UUIDs on each run.
    std::mt19937_64 random(7);
    struct Case {
        std::string_view what;
        std::function<Uuid(std::uint64_t)> uuid;
    };
    const Case cases[] = {
        {"random", [&](std::uint64_t) { return make(random(), random()); }},
        {"one leading half", [&](std::uint64_t) { return make(0x5eed5eed5eed5eedULL, random()); }},
        {"only the last byte differs", [&](std::uint64_t i) { return make(9, 0xab00 + (i * 37) % 256); }},
        {"leading bits in three runs",
         [&](std::uint64_t i) { return make(((i % 3) << 62) | (random() >> 50), random()); }},
        {"both ends of the range", [&](std::uint64_t i) { return i % 2 ? make(~0ULL, ~i) : make(0, i); }},
    };
    for (const Case& c : cases) {
        // Counts fall on both sides of 64 and well past it.
        for (std::uint64_t count : {1, 63, 64, 65, 300}) {
            SCOPED_TRACE(fmt::format("{}, {} listings", c.what, count));
            std::vector<std::pair<Uuid, online::ListingPublicInfo>> listings;
            std::vector<Uuid> ids;
            for (std::uint64_t i = 0; i < count; ++i) {
                const Uuid id = c.uuid(i);
                // Repeated ids are skipped because the snapshot map would merge them, and the
                // expected list must match the listings actually fed.
                if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
                ids.push_back(id);
                listings.push_back({id, online::ListingPublicInfo{id.to_string(), 0, 1, {}, false, {}}});
            }
            // The expected order relies on Uuid's operator< matching byte order, which is how make
            // lays the halves out.
            std::sort(ids.begin(), ids.end());
            std::vector<std::string> expected;
            for (const Uuid& id : ids)
                expected.push_back(id.to_string());
            // Every case feeds the same browser, so each snapshot also replaces the previous,
            // larger or smaller, list.
            feed(listings);
            tick();
            EXPECT_EQ(entries(), expected);
        }
    }
}

// Each change of the listings, whichever entries it moves or leaves alone, leaves every shown entry
// with the texts of its listing.
TEST_F(Browser, EntriesShowTheirListingAfterEveryKindOfChange) {
    start(false);
    const auto id = [](std::uint8_t n) {
        Uuid u;
        u.bytes[15] = n;
        return u;
    };
    const auto listing = [&](std::uint8_t n, std::string name, bool password) {
        return std::pair{id(n), online::ListingPublicInfo{std::move(name), 0, 1, {}, password, {}}};
    };
    struct Step {
        std::string_view what;
        std::vector<std::pair<Uuid, online::ListingPublicInfo>> listings;
        std::vector<std::string> shown; // name, then "P" for a password
    };
    const Step steps[] = {
        {"three", {listing(1, "a", false), listing(2, "b", true), listing(3, "c", false)}, {"a", "bP", "c"}},
        {"the middle one renamed, its password dropped",
         {listing(1, "a", false), listing(2, "B", false), listing(3, "c", false)},
         {"a", "B", "c"}},
        {"the same again",
         {listing(1, "a", false), listing(2, "B", false), listing(3, "c", false)},
         {"a", "B", "c"}},
        {"one sorted first moves the others down",
         {listing(0, "first", true), listing(1, "a", false), listing(2, "B", false), listing(3, "c", false)},
         {"firstP", "a", "B", "c"}},
        {"one from the middle gone",
         {listing(0, "first", true), listing(2, "B", false), listing(3, "c", false)},
         {"firstP", "B", "c"}},
        {"only a password changed",
         {listing(0, "first", false), listing(2, "B", false), listing(3, "c", true)},
         {"first", "B", "cP"}},
        {"none", {}, {}},
        {"one with every field at its default", {{Uuid{}, online::ListingPublicInfo{}}}, {""}},
        {"two again", {listing(1, "a", true), listing(2, "B", false)}, {"aP", "B"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        feed(step.listings);
        tick();
        std::vector<std::string> seen;
        for (std::size_t i = 0;; ++i) {
            const auto root = ui_->lookup(entry("", i));
            // Reading stops at the first hidden entry, and the loop after this one checks that the
            // rest are hidden.
            if (!root || !ui_->is_shown(*root)) break;
            const auto password = text_of(*ui_, entry(" - password", i));
            // When an entry has password text, it is always exactly "Password Required".
            EXPECT_TRUE(!password || *password == "Password Required") << *password;
            seen.push_back(text_of(*ui_, entry(" - name", i)).value_or("<none>") + (password ? "P" : ""));
        }
        EXPECT_EQ(seen, step.shown);
        // The init-statement keeps looking up indices past the shown entries until one is missing,
        // and each of those must be hidden.
        for (std::size_t i = seen.size(); const auto root = ui_->lookup(entry("", i)); ++i)
            EXPECT_FALSE(ui_->is_shown(*root)) << "entry " << i;
    }
}

// Only the entry of the selected listing is drawn active, wherever the changes move it, and a browser
// built again on the same tree starts with none.
TEST_F(Browser, OnlyTheSelectedListingsEntryIsActive) {
    start(false);
    const auto listing = [](std::uint8_t n) {
        Uuid u;
        u.bytes[15] = n;
        return std::pair{u, online::ListingPublicInfo{fmt::format("{}", n), 0, 1, {}, false, {}}};
    };
    feed({listing(2), listing(4), listing(6)});
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{});
    click(*ui_, entry("", 1));
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{1});
    click(*ui_, entry("", 2));
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{2});

    struct Step {
        std::string_view what;
        std::vector<std::pair<Uuid, online::ListingPublicInfo>> listings;
        std::vector<std::size_t> active;
    };
    // Listing 6 is selected at index 2. Two listings sorted before it move it to index 4. Once it
    // leaves the list, the selection clears and is not restored when the listing returns.
    const Step steps[] = {
        {"two sorted before it", {listing(0), listing(1), listing(2), listing(4), listing(6)}, {4}},
        {"the same again", {listing(0), listing(1), listing(2), listing(4), listing(6)}, {4}},
        {"those two gone", {listing(2), listing(4), listing(6)}, {2}},
        {"it gone", {listing(2), listing(4)}, {}},
        {"it back", {listing(2), listing(4), listing(6)}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        feed(step.listings);
        tick();
        EXPECT_EQ(active_entries(), step.active);
    }

    // Selecting entry 0 before the rebuild shows that a new browser on the same tree starts with
    // no active entry.
    click(*ui_, entry("", 0));
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{0});
    browser_.reset();
    start(false);
    feed({listing(2), listing(4)});
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{});
    click(*ui_, entry("", 1));
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{1});
}

// Changes queued within one frame each say how many listings there are and end as if each had been
// taken in turn: a snapshot without the selected listing clears the selection even when a later one
// in the same frame has it again.
TEST_F(Browser, ChangesQueuedInOneFrameEndAsIfEachWasTakenInTurn) {
    start(false);
    const auto snapshot = [](std::vector<std::uint8_t> numbers) {
        auto cell = std::make_shared<online::ListingsCell>();
        for (std::uint8_t n : numbers) {
            Uuid id;
            id.bytes[15] = n;
            cell->map[id] = online::ListingPublicInfo{fmt::format("{}", n), 0, 1, {}, false, {}};
        }
        return cell;
    };
    const auto send = [&](online::SharedListings cell) {
        (void)browser_->reader_events().send({online::ListingsReaderEvent::ListingsChanged{std::move(cell)}});
    };
    // Builds the expected stdout, one count line per snapshot taken. For example, counts({2, 2,
    // 3}) gives three lines.
    const auto counts = [](std::vector<int> each) {
        std::string out;
        for (int n : each)
            out += fmt::format("entries count for server browser: {}\n", n);
        return out;
    };
    const auto all = snapshot({1, 2, 3});
    testing::internal::CaptureStdout();
    // The same snapshot sent three times in one frame is taken three times, printing "3" each
    // time.
    for (int i = 0; i < 3; ++i)
        send(all);
    tick();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), counts({3, 3, 3}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"1", "2", "3"}));
    click(*ui_, entry("", 1));
    tick();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{1});

    struct Case {
        std::string_view what;
        online::SharedListings before;
        std::string counted;
    };
    const Case cases[] = {
        {"a snapshot without it", snapshot({1, 3}), counts({2, 2, 3})},
        {"no snapshot", nullptr, counts({0, 0, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        // The first of these sends drops the selection of listing 2. The later snapshot that holds
        // listing 2 again does not bring it back.
        send(c.before);
        send(c.before);
        send(all);
        tick();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.counted);
        EXPECT_EQ(entries(), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(active_entries(), std::vector<std::size_t>{});
        EXPECT_FALSE(ui_->is_active(ui_->index_of("server browser - connect button")));
        // Reselects entry 1 so the next case starts with listing 2 selected again.
        click(*ui_, entry("", 1));
        tick();
    }
}

TEST_F(Browser, CloseTopmostHidesTheDialogsInTheirOrder) {
    start(false);
    // Shown in the order token, password, report. close_topmost hides one per call: report first,
    // then password, then token, and it returns false once none is shown.
    for (auto dialog : {"game server token - back", "game server password - back", "report abuse - back"})
        ui_->set_shown(ui_->index_of(dialog), true);
    for (auto dialog : {"report abuse - back", "game server password - back", "game server token - back"}) {
        EXPECT_TRUE(browser_->close_topmost(*ui_));
        EXPECT_FALSE(shown(*ui_, dialog));
    }
    EXPECT_FALSE(browser_->close_topmost(*ui_));
}

// ---------------------------------------------------------------- the publishing-token dialog

class TokenDialog : public Browser {
protected:
    // The units text is written before the click so the dialog's first evaluation reads it. Hiding
    // the dialog first makes the token button open it afresh. The two ticks show the dialog and
    // then evaluate it.
    void open(std::optional<std::string_view> typed) {
        if (!browser_) start(false);
        ui_->set_text(ui_->index_of("game server token - units typing"), typed);
        ui_->set_shown(ui_->index_of("game server token - back"), false);
        click(*ui_, "server browser - server token button");
        tick(); // shows the dialog
        tick(); // its first evaluation
        ASSERT_TRUE(shown(*ui_, "game server token - back"));
    }
    std::string status() const { return text_of(*ui_, "game server token - loading").value_or("<none>"); }
    // The copy button shows only once a token has arrived.
    bool ready() const { return shown(*ui_, "game server token - copy"); }
    void wait_ready() {
        tick_until([&] { return ready(); }, "a token");
    }
};

TEST_F(TokenDialog, TypedNumbersAndUnitsThatMakeNoLifespan) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::optional<std::string> typed;
        std::string units;
        std::string shown;
    };
    std::vector<Case> cases = {
        {std::nullopt, "Days", "Invalid number: cannot parse integer from empty string"},
        {"", "Days", "Invalid number: cannot parse integer from empty string"},
        {"-1", "Days", "Invalid number: invalid digit found in string"},
        {"+", "Days", "Invalid number: invalid digit found in string"},
        {"1 day", "Days", "Invalid number: invalid digit found in string"},
        {"18446744073709551616", "Hours", "Invalid number: number too large to fit in target type"},
    };
    // Pairs each unit name with its length in seconds.
    for (const auto& [unit, seconds] : {std::pair{"Hours", 3600}, std::pair{"Days", 86400},
                                        std::pair{"Weeks", 604800}, std::pair{"Years", 31536000}}) {
        // This is the largest count whose lifespan fits in 64 bits. For Hours it is
        // 18446744073709551615 / 3600 = 5124095576030431, so one more overflows and shows
        // "Timespan too long!". The largest itself, with a leading plus sign, parses and is
        // requested.
        const std::uint64_t largest = kMax / static_cast<std::uint64_t>(seconds);
        cases.push_back({std::to_string(largest + 1), unit, "Timespan too long!"});
        cases.push_back({"+" + std::to_string(largest), unit, "Requesting token..."});
    }
    // Hold every answer back: the largest lifespans only have to be asked for.
    accounts_.set_switch(Route::MintPublishing, held());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("<no text>") + " " + c.units);
        // The units are set before each new browser is built, so its dialog opens with that unit.
        browser_.reset();
        set_token_units(c.units);
        open(c.typed);
        EXPECT_EQ(status(), c.shown);
        EXPECT_FALSE(ready());
    }
    accounts_.release_held();
}

TEST_F(TokenDialog, RequestsAgainWhenTheLifespanChangesAndWhenTheTokenIsOld) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Zero is accepted as a lifespan and sent as zero seconds.
    open("0");
    EXPECT_EQ(status(), "Requesting token...");
    wait_ready();
    EXPECT_EQ(publishing_requests(), std::vector<std::string>{R"({"lifespan_in_seconds":0})"});

    // A new number is taken up 0.4 s after the token came, not before.
    ui_->set_text(ui_->index_of("game server token - units typing"), "2");
    // 399 ms after the token arrived, the new number is still ignored. At 400 ms it triggers a new
    // request.
    now_ += 399ms;
    tick();
    EXPECT_TRUE(ready());
    now_ += 1ms;
    tick();
    EXPECT_EQ(status(), "Requesting token...");
    wait_ready();
    // So is a new unit.
    set_token_units("Hours");
    now_ += 400ms;
    tick();
    wait_ready();
    // The same lifespan is asked for again once the token is 300 s old.
    now_ += 299s;
    tick();
    EXPECT_TRUE(ready());
    now_ += 1s;
    tick();
    wait_ready();
    // "2" in Days asks for 2 × 86400 = 172800 seconds, and in Hours for 2 × 3600 = 7200. The last
    // 7200 comes from the token's age alone.
    EXPECT_EQ(
        publishing_requests(),
        (std::vector<std::string>{R"({"lifespan_in_seconds":0})", R"({"lifespan_in_seconds":172800})",
                                  R"({"lifespan_in_seconds":7200})", R"({"lifespan_in_seconds":7200})"}));

    // Copying puts the token on the clipboard and says so for a while.
    click(*ui_, "game server token - copy");
    tick();
    EXPECT_EQ(text_of(*ui_, "game server token - copy"), "Copied!");
    ASSERT_TRUE(FakeClipboard::board());
    const std::string token = *FakeClipboard::board();
    EXPECT_EQ(token.rfind("ey", 0), 0u) << "a token minted by the account double";
    // now_ is not moved in this loop, yet the label comes back to "Copy to Clipboard".
    tick_until([&] { return text_of(*ui_, "game server token - copy") == "Copy to Clipboard"; },
               "the label back");

    // No line printed the token or the login token.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(token), std::string::npos);
    EXPECT_EQ(out.find(login_token().substr(0, 40)), std::string::npos);

    click(*ui_, "game server token - close");
    tick();
    EXPECT_FALSE(shown(*ui_, "game server token - back"));
}

TEST_F(TokenDialog, AFailureShowsFiveSecondsThenTheRequestIsMadeAgain) {
    accounts_.set_switch(Route::MintPublishing, failing());
    open("1");
    // The failure text is read from the status while the route answers 500.
    tick_until([&] { return status().starts_with(kTokenFailurePrefix); }, "the failure");
    const std::size_t asked = publishing_requests().size();
    // At 4999 ms the failure still shows and no new request has been made.
    now_ += 4999ms;
    tick();
    EXPECT_TRUE(status().starts_with(kTokenFailurePrefix)) << status();
    EXPECT_EQ(publishing_requests().size(), asked);

    accounts_.set_switch(Route::MintPublishing, RouteSwitch{});
    // At exactly 5000 ms the request is made again, now against a route that answers normally, so
    // one more request is recorded.
    now_ += 1ms;
    tick();
    EXPECT_EQ(status(), "Requesting token...");
    wait_ready();
    EXPECT_EQ(publishing_requests().size(), asked + 1);
}

TEST_F(TokenDialog, CopyingWithoutATokenOnlySaysSo) {
    accounts_.set_switch(Route::MintPublishing, held());
    open("1");
    ui_->set_shown(ui_->index_of("game server token - copy"), true); // as if shown: the click must land
    testing::internal::CaptureStderr();
    click(*ui_, "game server token - copy");
    // The browser is ticked directly, and the line is read straight after, before any token can
    // arrive.
    browser_->tick(*ui_, pref_.path(), now_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Game server token copy button clicked, but we don't have a token!\n");
    // The label stays unchanged, and nothing reaches the clipboard.
    EXPECT_EQ(text_of(*ui_, "game server token - copy"), "Copy to Clipboard");
    EXPECT_FALSE(FakeClipboard::board());
    accounts_.release_held();
}

// The request thread may end after the browser is gone: it writes only the state it shares.
TEST_F(TokenDialog, ARequestOutlivingTheBrowserEndsQuietly) {
    accounts_.set_switch(Route::MintPublishing, held());
    open("1");
    EXPECT_EQ(status(), "Requesting token...");
    // Waits until the double has parked the request, so the browser is destroyed while the request
    // is still open.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (accounts_.held_count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(accounts_.held_count(), 1u);
    // The browser goes before the held answer is released, so the request finishes with no browser
    // left.
    browser_.reset();
    accounts_.release_held();
}

TEST(TokenUnits, EachNameSelectsItsUnitAndAnyOtherDaysWithALine) {
    const std::pair<const char*, TokenUnit> names[] = {
        {"Hours", TokenUnit::Hours},
        {"Days", TokenUnit::Days},
        {"Weeks", TokenUnit::Weeks},
        {"Years", TokenUnit::Years},
    };
    for (const auto& [name, unit] : names) {
        testing::internal::CaptureStderr();
        // Each exact name sets its unit without printing anything.
        server_browser_ui_set_token_units(name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(token_units(), unit) << name;
    }
    testing::internal::CaptureStderr();
    // Matching is case-sensitive. The loop left Years set, so ending at Days shows that an unknown
    // name resets to Days rather than keeping the previous unit.
    server_browser_ui_set_token_units("days");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INVALID TIME UNITS NAME FROM C++: 'days'\n");
    EXPECT_EQ(token_units(), TokenUnit::Days);
}

} // namespace
} // namespace quarvane::online_menus

/*
 * Drives the server state loop through LoopHarness with test players, checking what each player is
 * sent, what the simulation is told, what the loop prints and what it hands the save writer. Most
 * tests join players, pass a barrier so the join's texts are out of the way, act, then pass
 * another barrier so that everything before it has been sent. Standard output is captured when its
 * lines are checked, or left unread through UnreadStdout when the point is that the loop does not
 * wait on it. The loop's clock moves only when a test advances it, so allowances refill only on
 * demand.
 */
#include "tests/base/unread_stdout.h"
#include "tests/server/loop_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include <string>
#include <string_view>
#include <vector>

namespace quarvane::server::testing {
namespace {

using multiplayer::ControlEventMsg;
using multiplayer::GameMsgToServer;
using sim::SimOutputMsg;

// Shows a missing text as "<nothing>", so an expectation prints something readable instead of
// dereferencing null.
std::string text_of(const OutboundText& text) {
    return text ? *text : std::string("<nothing>");
}

// A missing text starts with nothing, so it never matches.
bool starts(const OutboundText& text, std::string_view prefix) {
    return text && text->starts_with(prefix);
}

GameMsgToServer control(ControlEventMsg msg) {
    return GameMsgToServer::Control{std::move(msg)};
}

// A broadcast every player receives: once it arrives, whatever the loop did before it has been sent.
// The texts before it stay in each player's `received()`. The first player it did not reach in time;
// nothing when it reached them all. (Asserts nothing, for a test whose standard output nobody reads.)
const TestPlayer* missing_barrier(LoopHarness& h, const std::vector<TestPlayer*>& players,
                                  std::int64_t marker = 424242) {
    // The marker goes in as a server event; each player then gets it as a treasury balance
    // replication whose balance is the marker.
    h.events.must_send(ServerEvent::TreasuryBalanceUpdate{marker});
    const std::string expected =
        "{\"Replication\":{\"TreasuryBalanceUpdate\":" + std::to_string(marker) + "}}";
    for (TestPlayer* p : players) {
        OutboundText text;
        // Reads texts until the marker arrives or `next` returns nothing; the latter counts as the
        // barrier not reaching this player.
        while ((text = p->next()) && *text != expected) {
        }
        if (!text) return p;
        // Drops the marker itself, so `received()` ends with the last real text before it.
        p->received().pop_back();
    }
    return nullptr;
}

void barrier(LoopHarness& h, const std::vector<TestPlayer*>& players, std::int64_t marker = 424242) {
    const TestPlayer* missing = missing_barrier(h, players, marker);
    // gtest streams the message only on failure, so `missing` is dereferenced only when it is not
    // null.
    ASSERT_EQ(missing, nullptr) << missing->display().name_on_platform;
}

TEST(ServerStateLoop, NewcomersGetThePlayerListThenTheWorld) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    ::testing::internal::CaptureStdout();
    a.join();
    EXPECT_TRUE(starts(a.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + a.id().to_string()));
    EXPECT_TRUE(starts(a.next(), "{\"InitialFront\":"));
    b.join();
    // Bo first hears of Ann, who was there already, then of itself, then gets the world; Ann
    // meanwhile hears only of Bo.
    EXPECT_TRUE(starts(b.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + a.id().to_string()));
    EXPECT_TRUE(starts(b.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + b.id().to_string()));
    EXPECT_TRUE(starts(b.next(), "{\"InitialFront\":"));
    EXPECT_TRUE(starts(a.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + b.id().to_string()));
    barrier(h, {&a, &b});
    // Each join prints one line with the new count.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Added client. Client count: 1\nAdded client. Client count: 2\n");
}

TEST(ServerStateLoop, EditsAreAppliedOnceAndReplicatedToEveryPlayer) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    a.send(control(ControlEventMsg::ZoneChange{TilePos{4, 5}, ZoneType::Residential}));
    b.send(control(ControlEventMsg::PlaceBuilding{"house", TilePos{8, 8}, 1}));
    barrier(h, {&a, &b});
    // The same text, encoded once.
    ASSERT_FALSE(a.received().empty());
    ASSERT_FALSE(b.received().empty());
    // Both players hold the same pointer, so the last edit was encoded once and shared between
    // them.
    EXPECT_EQ(a.received().back().get(), b.received().back().get());
    for (TestPlayer* p : {&a, &b}) {
        ASSERT_GE(p->received().size(), 2u);
        const auto n = p->received().size();
        // The two edits are the last two texts before the barrier, in the order they were sent.
        EXPECT_EQ(text_of(p->received()[n - 2]),
                  "{\"Replication\":{\"ZoneChange\":[{\"x\":4,\"y\":5},\"residential\"]}}");
        EXPECT_TRUE(starts(p->received()[n - 1], "{\"Replication\":{\"PlaceBuilding\":[\"house\""));
        // Applies what the player received to its own front state, where the placement shows up as
        // a building.
        p->apply_received();
        EXPECT_TRUE(p->front().building_at(8, 8).has_value());
    }
    // The simulation heard of each edit once (a placement clears the zone under it first, as the
    // front state does for every placement).
    std::vector<std::string> forwarded;
    // Drains everything the front state has told the simulation since the loop started.
    while (auto msg = h.sim_control->try_recv())
        forwarded.push_back(front_state::testing::describe(*msg));
    EXPECT_EQ(forwarded,
              (std::vector<std::string>{"ZoneChange(4,5, " + std::to_string(int(ZoneType::Residential)) + ")",
                                        "ZoneChange(8,8, none)", "PlaceBuilding(house, 8,8, r1, uc1)"}));
}

// Frames of one player whose effects are checked through what every player receives and the lines
// the loop prints.
TEST(ServerStateLoop, PlayerMessages) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<std::string> broadcast; // what both players receive, in order
        std::string out;                    // the loop's lines on standard output
    };
    // Undecodable or unknown frames print the decode failure and reach nobody, a keep-alive does
    // nothing visible, a chat line is broadcast with its quote escaped, an unknown prototype is
    // refused while the deduction after it is still handled, and rotation 7 is replicated
    // unchanged.
    const std::vector<Case> cases = {
        {"undecodable frame", {"hello there"}, {}, "Failed to decode GameMsgToServer\n"},
        {"a message of another shape", {"{\"Meta\":{\"Nope\":1}}"}, {}, "Failed to decode GameMsgToServer\n"},
        {"keep-alive", {"\"KeepAlivePulse\""}, {}, ""},
        {"chat line with a quote",
         {encode_game_msg_to_server(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"say \"hi\""}})},
         {"{\"Meta\":{\"ChatMsg\":\"say \\\"hi\\\"\"}}"},
         "Chat message: \"say \\\"hi\\\"\"\n"},
        {"unknown prototype beside a cash deduction",
         {encode_game_msg_to_server(control(ControlEventMsg::PlaceBuilding{"castle", TilePos{1, 1}, 0})),
          encode_game_msg_to_server(control(ControlEventMsg::DeductCash{500}))},
         {},
         "Can't place building as requested, proto 'castle' doesn't exist!\nReceived deduct cash message: "
         "500\n"},
        {"rotation above 3 is replicated as received",
         {encode_game_msg_to_server(control(ControlEventMsg::PlaceBuilding{"house", TilePos{2, 2}, 7}))},
         {"{\"Replication\":{\"PlaceBuilding\":[\"house\",{\"x\":2,\"y\":2},7,true]}}"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopHarness h;
        TestPlayer a = h.player("Ann"), b = h.player("Bo");
        a.join();
        b.join();
        barrier(h, {&a, &b});
        // Clears the join texts, so `received()` holds only what the frames caused.
        a.received().clear();
        b.received().clear();
        ::testing::internal::CaptureStdout();
        for (const std::string& frame : c.frames)
            a.send(frame);
        // Marker 7 instead of the default; it is still a broadcast that lands after every effect
        // of the frames.
        barrier(h, {&a, &b}, 7);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Checks that the case's lines appear as one run somewhere in the captured output.
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        // The sender is checked too: a broadcast reaches it just as it reaches the other player.
        for (TestPlayer* p : {&a, &b}) {
            std::vector<std::string> got;
            for (const OutboundText& t : p->received())
                got.push_back(*t);
            EXPECT_EQ(got, c.broadcast);
        }
    }
}

// What a player sent reaches the log escaped and cut to a bound, and a player's repeated refusals
// are summed up in one line (here when it leaves).
TEST(ServerStateLoop, PeerContentInTheLogIsBounded) {
    // Encodes a chat line into a raw frame, since these cases send every frame as text.
    auto chat = [](std::string text) {
        return encode_game_msg_to_server(
            GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{std::move(text)}});
    };
    // The line printed after each decode failure.
    const std::string refused = "Failed to decode GameMsgToServer\n";
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::string out; // "{a}" stands for the sender's id
    };
    // Worked bounds: frame content is cut after 200 characters and then given its full size, so
    // the megabyte frame shows 200 brackets and 1048576 (1 << 20) bytes. The chat line shows
    // "hi\n" plus 197 h, 200 bytes before escaping, of 3 + 100,000 = 100003. Of ten refusals three
    // are printed in full and 10 - 3 = 7 are summed up at the leave.
    const std::vector<Case> cases = {
        {"a line break cannot forge a line",
         {"x\nRemoved client. Client count: 0"},
         "Can't deserialize JSON. Content: \"x\\nRemoved client. Client count: 0\", Error: expected value at "
         "line 1 column 1\n" +
             refused},
        {"a variant name carrying a line break",
         {"{\"Meta\":{\"Ann\\nRemoved client. Client count: 0\":1}}"},
         "Can't deserialize JSON. Content: \"{\\\"Meta\\\":{\\\"Ann\\\\nRemoved client. Client count: "
         "0\\\":1}}\", Error: unknown variant `Ann\\nRemoved client. Client count: 0`, expected `ChatMsg` at "
         "line 1 column 47\n" +
             refused},
        {"a megabyte frame is refused unread",
         {std::string(1 << 20, '[')},
         "Can't deserialize JSON. Content: \"" + std::string(200, '[') +
             "\"… (1048576 bytes), Error: 1048576 bytes, more than any message to the server holds\n" +
             refused},
        {"a long chat line",
         {chat("hi\n" + std::string(100'000, 'h'))},
         "Chat message: \"hi\\n" + std::string(197, 'h') + "\"… (100003 bytes)\n"},
        {"repeated refusals", std::vector<std::string>(10, "hello there"),
         std::string(
             "Can't deserialize JSON. Content: \"hello there\", Error: expected value at line 1 column 1\n") +
             refused +
             "Can't deserialize JSON. Content: \"hello there\", Error: expected value at line 1 column 1\n" +
             refused +
             "Can't deserialize JSON. Content: \"hello there\", Error: expected value at line 1 column 1\n" +
             refused + "7 more refused frames from player {a} were not printed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopHarness h;
        TestPlayer a = h.player("Ann"), b = h.player("Bo");
        a.join();
        b.join();
        barrier(h, {&a, &b});
        ::testing::internal::CaptureStdout();
        for (const std::string& frame : c.frames)
            a.send(frame);
        // The leave makes the loop print its removal line, and in the last case the summary of
        // refusals not printed.
        a.leave();
        const std::string left = "{\"Meta\":{\"PlayerLeft\":\"" + a.id().to_string() + "\"}}";
        // Reading Bo's texts up to Ann's departure shows the loop has handled every frame Ann sent
        // before leaving.
        for (OutboundText text = b.next(); text && *text != left;)
            text = b.next();
        std::string expected = c.out;
        // Puts Ann's id where the case wrote "{a}".
        if (auto at = expected.find("{a}"); at != std::string::npos)
            expected.replace(at, 3, a.id().to_string());
        // Bo is still there, so the count after the removal is 1.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected + "Removed client. Client count: 1\n");
    }
}

// A player flooding chat lines gets a few through and the rest dropped, for it alone: another
// player's line still reaches everyone.
TEST(ServerStateLoop, ChatFloodIsLimitedForItsSenderAlone) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    b.received().clear();
    ::testing::internal::CaptureStdout();
    constexpr int kFlood = 50;
    // 60 × 1024 = 61440 bytes, the size the drop line names.
    const std::string flood_line(60 * 1024, 'f');
    for (int i = 0; i < kFlood; ++i)
        a.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{flood_line}});
    b.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"still here"}});
    // Ann leaves, which prints the summary of drops that were not printed one by one.
    a.leave();
    barrier(h, {&b});
    const std::string out = ::testing::internal::GetCapturedStdout();
    int flood_received = 0;
    bool own_line = false;
    for (const OutboundText& text : b.received()) {
        // A broadcast flood frame wraps the 61,440-byte line in JSON, so it is longer than the
        // line; nothing else Bo receives is that long.
        if (text->size() > flood_line.size()) ++flood_received;
        if (*text == "{\"Meta\":{\"ChatMsg\":\"still here\"}}") own_line = true;
    }
    EXPECT_TRUE(own_line);
    // Two lines fit the burst, and no time passes for more.
    EXPECT_EQ(flood_received, 2);
    // Each dropped line is either printed or counted in the summary.
    const std::string dropped_line =
        "Dropping a chat line of 61440 bytes from player " + a.id().to_string() + ": over its allowance\n";
    int printed = 0;
    // Counts each printed drop line; the search restarts one byte past each match.
    for (std::size_t at = out.find(dropped_line); at != std::string::npos;
         at = out.find(dropped_line, at + 1))
        ++printed;
    int summed = 0;
    const std::string summary_end = " more refused frames from player " + a.id().to_string();
    if (auto at = out.find(summary_end); at != std::string::npos) {
        // The number starts just after the newline before the summary; if the summary is the first
        // line, `rfind` gives npos and npos + 1 wraps to 0, the output's start.
        const std::size_t start = out.rfind('\n', at) + 1;
        summed = std::stoi(out.substr(start, at - start));
    }
    EXPECT_GE(printed, 1);
    // Every line Bo did not receive is accounted for: 50 - 2 = 48 lines, printed or summed.
    EXPECT_EQ(printed + summed, kFlood - flood_received) << out;
}

TEST(ServerStateLoop, KeepsGoingWhileItsOutputIsNotRead) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo"), c = h.player("Cy");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    std::string written;
    {
        // While `out` lives, nothing reads standard output, so a loop that waited on its printing
        // would stop here.
        quarvane::testing::UnreadStdout out;
        a.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"still running"}});
        // The chat line still goes round while the line it logs is unread.
        EXPECT_EQ(text_of(b.next()), "{\"Meta\":{\"ChatMsg\":\"still running\"}}");
        c.join();
        // The three texts before the world: the joins of Ann, Bo and Cy.
        c.next();
        c.next();
        c.next();
        EXPECT_TRUE(starts(c.next(), "{\"InitialFront\""));
        // Collects what the loop wrote while the output went unread.
        written = out.drain();
    }
    // Nothing was lost: the lines came once the output was read.
    EXPECT_EQ(written, "Chat message: \"still running\"\nAdded client. Client count: 3\n");
}

// One player's edits beyond the coordinate range, refused by the front state, while nobody reads the
// server's output: the other players' texts still go round, and the refusals print a few lines only.
TEST(ServerStateLoop, RefusedEditsNeitherStallTheLoopNorFillItsOutput) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    b.received().clear();
    bool through = false;
    std::string written;
    {
        quarvane::testing::UnreadStdout out;
        // 200 zone changes at x = the largest int32, each refused by the front state.
        for (std::int32_t i = 0; i < 200; ++i)
            a.send(control(ControlEventMsg::ZoneChange{TilePos{std::numeric_limits<std::int32_t>::max(), i},
                                                       ZoneType::Residential}));
        b.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"still running"}});
        // Once the barrier is through, every one of the texts before it is handled and its lines are
        // handed to the printer, which drain() waits for.
        through = missing_barrier(h, {&b}) == nullptr;
        written = out.drain();
    }
    ASSERT_TRUE(through) << "the loop waited on its output";
    EXPECT_TRUE(std::ranges::any_of(b.received(), [](const OutboundText& t) {
        return *t == "{\"Meta\":{\"ChatMsg\":\"still running\"}}";
    })) << "the other player's line did not go round";
    const std::string refusal = "beyond the coordinate range.";
    std::size_t refusals = 0;
    for (auto at = written.find(refusal); at != std::string::npos; at = written.find(refusal, at + 1))
        ++refusals;
    // Three refusal lines in the output for 200 refused edits.
    EXPECT_EQ(refusals, 3u) << written;
}

// A player's edits beyond its allowance are dropped for it alone: the others' still go round.
TEST(ServerStateLoop, AnEditFloodIsLimitedForItsSenderAlone) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    b.received().clear();
    ::testing::internal::CaptureStdout();
    constexpr int kFlood = 50'000;
    // 50,000 zone changes on one tile, cycling through the first three zone types with `i % 3`, so
    // no two in a row set the same type.
    for (int i = 0; i < kFlood; ++i)
        a.send(control(ControlEventMsg::ZoneChange{TilePos{1, 1}, static_cast<ZoneType>(i % 3)}));
    b.send(control(ControlEventMsg::ZoneChange{TilePos{2, 2}, ZoneType::Industrial}));
    barrier(h, {&b});
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string own = "{\"Replication\":{\"ZoneChange\":[{\"x\":2,\"y\":2},\"industrial\"]}}";
    EXPECT_TRUE(std::ranges::any_of(b.received(), [&](const OutboundText& t) { return *t == own; }));
    // A burst of 20,000 edits of the flooder's, and none after it while no time passes; its own.
    EXPECT_EQ(b.received().size(), 20'000u + 1);
    EXPECT_NE(out.find("Dropping an edit from player " + a.id().to_string() + ": over its allowance\n"),
              std::string::npos);
}

// A cash deduction that would take the treasury past what any game holds is refused with a line and
// reaches neither the treasury nor the simulation; any other is taken as sent.
TEST(ServerStateLoop, ACashDeductionNoGameCouldSpendIsRefused) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // How far the treasury may go either way: the starting 100,000 minus the deduction must stay
    // within ±kBound.
    constexpr std::int64_t kBound = 1'000'000'000'000'000'000;
    struct Case {
        std::int64_t amount;
        bool taken;
    };
    // The treasury starts at 100,000.
    const Case cases[] = {
        {kMin, false},
        {kMax, false},
        {100'000 + kBound, true},
        {100'001 + kBound, false},
        {100'000 - kBound, true},
        {99'999 - kBound, false},
        {500, true},
        {-500, true},
    };
    // Worked bounds: 100,000 - (100,000 + kBound) = -kBound is taken, while 100,001 + kBound
    // leaves -kBound - 1 and is refused; 100,000 - (100,000 - kBound) = kBound is taken, while
    // 99,999 - kBound leaves kBound + 1. kMax leaves a balance far below -kBound, and kMin's would
    // not fit in 64 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        LoopHarness h;
        TestPlayer a = h.player("Ann");
        a.join();
        barrier(h, {&a});
        ::testing::internal::CaptureStdout();
        a.send(control(ControlEventMsg::DeductCash{c.amount}));
        // A zero deduction after every amount, always taken, so each case ends on a known last
        // balance and one more message for the simulation.
        a.send(control(ControlEventMsg::DeductCash{0}));
        barrier(h, {&a});
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Every deduction is printed on receipt, taken or refused.
        EXPECT_NE(out.find(fmt::format("Received deduct cash message: {}\n", c.amount)), std::string::npos);
        EXPECT_EQ(out.find(fmt::format("Refusing a deduct cash message of {} from player {}", c.amount,
                                       a.id().to_string())) != std::string::npos,
                  !c.taken)
            << out;
        // The treasury's last balance, which every player is sent, as the loop's front state reports it.
        std::int64_t balance = 0;
        // One balance replication per deduction taken: two when the amount is taken, only the
        // zero's when it is refused; the last one read is kept.
        for (int reported = 0; reported < (c.taken ? 2 : 1); ++reported) {
            auto event = h.front_events->recv_for(std::chrono::seconds(20));
            ASSERT_TRUE(event);
            const auto& rep = std::get<front_state::FrontEvent::Replication>(event->value);
            balance =
                std::get<front_state::FrontReplication::TreasuryBalanceUpdate>(rep.replication.value).balance;
        }
        // E.g. 500 taken leaves 99,500; a refused amount leaves 100,000.
        EXPECT_EQ(balance, c.taken ? 100'000 - c.amount : 100'000);
        // The simulation heard of the deductions taken, and of no other.
        std::vector<std::string> heard;
        while (auto msg = h.sim_control->try_recv())
            heard.push_back(front_state::testing::describe(*msg));
        std::vector<std::string> expected;
        // A refused amount never reaches the simulation; the zero always does.
        if (c.taken) expected.push_back(fmt::format("DeductCash({})", c.amount));
        expected.push_back("DeductCash(0)");
        EXPECT_EQ(heard, expected);
    }
}

// Newcomers in a row get the world encoded once while it stays the same; whatever changes it makes
// the next newcomer's anew.
TEST(ServerStateLoop, NewcomersShareOneWorldUntilItChanges) {
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    a.join();
    barrier(h, {&a});
    // A deque, so the reference `emplace_back` returns stays valid as later joiners are added.
    std::deque<TestPlayer> joiners;
    const auto world_of_a_newcomer = [&] {
        TestPlayer& p = joiners.emplace_back("Joiner", h.events, h.control, h.protos);
        p.join();
        OutboundText text;
        // Skips the newcomer's join texts up to its world.
        while ((text = p.next()) && !starts(text, "{\"InitialFront\"")) {
        }
        return text;
    };
    const OutboundText first = world_of_a_newcomer();
    ASSERT_TRUE(first);
    h.events.must_send(ServerEvent::Tick{}); // nothing to drain: the world stays as it was
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(world_of_a_newcomer().get(), first.get()) << "newcomer " << i;

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"an edit",
         [&] {
             a.send(control(ControlEventMsg::ZoneChange{TilePos{4, 5}, ZoneType::Residential}));
         }},
        {"a cash deduction", [&] { a.send(control(ControlEventMsg::DeductCash{10})); }},
        {"a simulation output",
         [&] {
             h.sim_output(
                 SimOutputMsg::PlaceBuilding{h.protos->find("house"), TilePos{9, 9}, 0, true, false});
         }},
    };
    OutboundText previous = first;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        const OutboundText changed = world_of_a_newcomer();
        ASSERT_TRUE(changed);
        // A change gives the next newcomer a new encoding with different text, and the newcomer
        // after it shares that one.
        EXPECT_NE(changed.get(), previous.get());
        EXPECT_NE(*changed, *previous);
        EXPECT_EQ(world_of_a_newcomer().get(), changed.get());
        previous = changed;
    }
}

// Names as the table shows them: bounded, never empty, and told apart from the names of the others on
// the same platform.
TEST(ServerStateLoop, PlayersAreShownByNamesThatTellThemApart) {
    using front_state::UserDisplayInfo;
    using front_state::UserPlatform;
    const Uuid ann = Uuid::new_v4(), ann2 = Uuid::new_v4(), newcomer = Uuid::new_v4();
    PlayerTable table;
    // Two players already on one platform, named "Ann" and "Ann #2".
    table.emplace(
        ann, ConnectedClient{UserDisplayInfo{"Ann", UserPlatform::Steam, {}}, make_outbound_channel().first});
    table.emplace(ann2, ConnectedClient{UserDisplayInfo{"Ann #2", UserPlatform::Steam, {}},
                                        make_outbound_channel().first});
    struct Case {
        const char* name;
        Uuid id;
        UserDisplayInfo joining;
        std::string shown;
    };
    // Two bytes per character in this name; a hundred of them make 200 bytes after the "x".
    const std::string accent = "\xc3\xa9";
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += accent;
    // "Ann" and "Ann #2" are taken, so a third Ann is "Ann #3"; on another platform "Ann" is free;
    // a returning id keeps its name; an empty name shows as "Player"; names are cut to 128 bytes,
    // the accented one to 127, "x" and 63 whole two-byte characters, since 128 would split one.
    const std::vector<Case> cases = {
        {"a name of its own", newcomer, {"Bo", UserPlatform::Steam, {}}, "Bo"},
        {"a name taken", newcomer, {"Ann", UserPlatform::Steam, {}}, "Ann #3"},
        {"the same name on another platform", newcomer, {"Ann", UserPlatform::Itch, {}}, "Ann"},
        {"a player coming back under its id", ann, {"Ann", UserPlatform::Steam, {}}, "Ann"},
        {"an empty name", newcomer, {"", UserPlatform::Unauthenticated, {}}, "Player"},
        {"a long name",
         newcomer,
         {std::string(60'000, 'n'), UserPlatform::Unauthenticated, {}},
         std::string(128, 'n')},
        {"a long name cut between characters",
         newcomer,
         {"x" + accents, UserPlatform::Unauthenticated, {}},
         "x" + accents.substr(0, 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UserDisplayInfo shown = display_in_table(table, c.id, c.joining);
        EXPECT_EQ(shown.name_on_platform, c.shown);
        // The platform is always kept as the player joined with it.
        EXPECT_EQ(shown.platform, c.joining.platform);
    }

    // Through the loop: what every player is told of two empty names.
    LoopHarness h;
    // Two empty names: the second is told apart from the first as "Player #2".
    TestPlayer a = h.player(""), b = h.player("");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    const std::string joined =
        "{\"Meta\":{\"PlayerJoined\":[\"" + b.id().to_string() + "\",{\"name_on_platform\":\"Player #2\"";
    EXPECT_TRUE(
        std::ranges::any_of(a.received(), [&](const OutboundText& t) { return t->starts_with(joined); }));
}

TEST(ServerStateLoop, ARotationAbove3IsReplicatedAndRefusedByEveryFrontState) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    // Applies the join texts first, so the later apply holds only the placement.
    b.apply_received();
    ::testing::internal::CaptureStdout();
    a.send(control(ControlEventMsg::PlaceBuilding{"house", TilePos{2, 2}, 7}));
    EXPECT_EQ(text_of(b.next()),
              "{\"Replication\":{\"PlaceBuilding\":[\"house\",{\"x\":2,\"y\":2},7,true]}}");
    b.apply_received();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Once by the server's front state, once by the player's.
    const std::string line = "(Front State) Refusing placement of 'house' with rotation 7.\n";
    // Two refusal lines and nothing else: the placement was replicated as sent, then refused on
    // each side.
    EXPECT_EQ(out, line + line);
    // Bo's front state refused it, so no building stands at (2,2).
    EXPECT_FALSE(b.front().building_at(2, 2).has_value());
}

TEST(ServerStateLoop, CashDeductionReachesPlayersAsALaterBalance) {
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    a.join();
    barrier(h, {&a});
    a.send(control(ControlEventMsg::DeductCash{500}));
    barrier(h, {&a});
    // A deduction sends the players no text of its own; only the two join texts are there.
    EXPECT_EQ(a.received().size(), 2u); // the join's texts only
    // The new balance shows up among the front state's events instead: 100,000 - 500 = 99,500.
    auto event = h.front_events->recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(event);
    auto* rep = std::get_if<front_state::FrontEvent::Replication>(&event->value);
    ASSERT_NE(rep, nullptr);
    auto* balance =
        std::get_if<front_state::FrontReplication::TreasuryBalanceUpdate>(&rep->replication.value);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->balance, 100000 - 500);
}

TEST(ServerStateLoop, PlayersWaitingForTheWorldShareOneInitialFront) {
    // `false` starts the front state unloaded, so joiners wait for the world until the simulation
    // reports the load done.
    LoopHarness h(false);
    TestPlayer a = h.player("Ann"), b = h.player("Bo"), c = h.player("Cy");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    auto proto = h.protos->find("house");
    // While loading, a simulation output reaches the waiting players as an update before their
    // world.
    h.sim_output(SimOutputMsg::PlaceBuilding{proto, TilePos{3, 3}, 0, true, false});
    h.sim_output(SimOutputMsg::LoadDone{});
    OutboundText a_world, b_world;
    EXPECT_TRUE(starts(a.next(), "{\"SimUpdate\":{\"PlaceBuilding\""));
    EXPECT_TRUE(starts(a_world = a.next(), "{\"InitialFront\""));
    EXPECT_TRUE(starts(b.next(), "{\"SimUpdate\":{\"PlaceBuilding\""));
    EXPECT_TRUE(starts(b_world = b.next(), "{\"InitialFront\""));
    // Both waiting players get one shared encoding of the world.
    EXPECT_EQ(a_world.get(), b_world.get());
    a.apply_received();
    EXPECT_TRUE(a.front().building_at(3, 3).has_value());

    // Nobody waits: nothing is sent.
    h.sim_output(SimOutputMsg::LoadDone{});
    barrier(h, {&a, &b});
    c.join();
    c.next();
    c.next();
    c.next();
    OutboundText c_world = c.next();
    EXPECT_TRUE(starts(c_world, "{\"InitialFront\""));
    // Cy gets a fresh encoding, yet with the same text, since the world has not changed since.
    EXPECT_NE(c_world.get(), a_world.get());
    EXPECT_EQ(*c_world, *a_world);
}

// A query's answer goes to the players subscribed to its tile, and to nobody else; asking again for the
// tile a player holds tells the simulation nothing.
TEST(ServerStateLoop, QueryAnswersReachOnlyThePlayersWhoAskedForThem) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo"), c = h.player("Cy");
    a.join();
    b.join();
    c.join();
    barrier(h, {&a, &b, &c});
    a.send(control(ControlEventMsg::Subscribe{sim::SubType::EconInfo, TilePos{6, 7}}));
    // A repeated subscription to the tile Ann already holds: the simulation hears only the first.
    a.send(control(ControlEventMsg::Subscribe{sim::SubType::EconInfo, TilePos{6, 7}}));
    b.send(control(ControlEventMsg::Subscribe{sim::SubType::PassengerReachable, TilePos{1, 1}}));
    // Cy subscribes, then unsubscribes, so it holds nothing when the answers come.
    c.send(control(ControlEventMsg::Subscribe{sim::SubType::EconInfo, TilePos{6, 7}}));
    c.send(control(ControlEventMsg::Unsubscribe{sim::SubType::EconInfo}));
    barrier(h, {&a, &b, &c});
    std::vector<std::string> heard;
    while (auto msg = h.sim_control->try_recv())
        heard.push_back(front_state::testing::describe(*msg));
    // Ann's single subscription, Bo's, Cy's, and Cy's unsubscription from (6,7).
    EXPECT_EQ(heard, (std::vector<std::string>{
                         front_state::subscribe_debug(sim::SubType::EconInfo, {6, 7}),
                         front_state::subscribe_debug(sim::SubType::PassengerReachable, {1, 1}),
                         front_state::subscribe_debug(sim::SubType::EconInfo, {6, 7}),
                         front_state::unsubscribe_debug(sim::SubType::EconInfo, {6, 7})}));
    for (TestPlayer* p : {&a, &b, &c})
        p->received().clear();

    struct Case {
        const char* name;
        SimOutputMsg answer;
        std::vector<TestPlayer*> recipients;
    };
    // Only a player subscribed to both the answer's kind and its tile hears it: EconInfo at (6,7)
    // reaches Ann; another tile, a traffic answer at Ann's tile and freight reach at Bo's
    // passenger tile reach nobody.
    const std::vector<Case> cases = {
        {"the subscribed tile", SimOutputMsg::QueriedEconInfo{TilePos{6, 7}, sim::EconInfo{}}, {&a}},
        {"another tile", SimOutputMsg::QueriedEconInfo{TilePos{6, 8}, sim::EconInfo{}}, {}},
        {"another kind at the tile", SimOutputMsg::QueriedTrafficInfo{TilePos{6, 7}, {}}, {}},
        {"passenger reach",
         SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, TilePos{1, 1}, {}},
         {&b}},
        {"freight reach", SimOutputMsg::QueriedReachable{SurveyMarketType::Freight, TilePos{1, 1}, {}}, {}},
    };
    // `c_`, since `c` names the third player.
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.name);
        h.sim_output(c_.answer);
        barrier(h, {&a, &b, &c});
        for (TestPlayer* p : {&a, &b, &c}) {
            const bool expected = std::ranges::find(c_.recipients, p) != c_.recipients.end();
            // An assertion, since `front()` below needs the one text to be there.
            ASSERT_EQ(p->received().size(), expected ? 1u : 0u) << p->display().name_on_platform;
            if (expected) {
                EXPECT_TRUE(starts(p->received().front(), "{\"SimUpdate\":{\"Queried"));
            }
            p->received().clear();
        }
    }
}

// A player moving its query back and forth as fast as it can: the simulation hears a burst of moves and
// then a few a second, the others never hear the answers, and the last tile asked for is subscribed in
// the end.
TEST(ServerStateLoop, ASubscriptionFloodCostsItsSenderAlone) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    ::testing::internal::CaptureStdout();
    constexpr int kFlood = 400;
    for (int i = 0; i < kFlood; ++i)
        a.send(control(ControlEventMsg::Subscribe{sim::SubType::PassengerReachable, TilePos{i % 2, 3}}));
    // The final move, to (5,3), which must be subscribed in the end.
    a.send(control(ControlEventMsg::Subscribe{sim::SubType::PassengerReachable, TilePos{5, 3}}));
    barrier(h, {&a, &b});
    a.received().clear();
    b.received().clear();
    int subscribes = 0;
    const auto count_subscribes = [&] {
        bool last_seen = false;
        while (auto msg = h.sim_control->try_recv()) {
            const std::string heard = front_state::testing::describe(*msg);
            if (heard.starts_with("Subscribe(")) ++subscribes;
            // True only if the last subscription drained is the one at (5,3).
            last_seen = heard == front_state::subscribe_debug(sim::SubType::PassengerReachable, {5, 3});
        }
        return last_seen;
    };
    count_subscribes();
    // At most 40 of the 401 moves reach the simulation before any time passes.
    EXPECT_LE(subscribes, 40) << "a burst of moves, not the whole flood";
    // The answers of the simulation, for both tiles of the flood: nobody but the asker hears them.
    h.sim_output(SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, TilePos{0, 3}, {}});
    h.sim_output(SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, TilePos{1, 3}, {}});
    barrier(h, {&a, &b});
    EXPECT_TRUE(b.received().empty());
    // The last move waits for room in the allowance: none while no time passes, and the first tick
    // after the allowance has refilled makes it.
    h.events.must_send(ServerEvent::Tick{});
    barrier(h, {&a});
    EXPECT_FALSE(count_subscribes()) << "a move beyond the allowance went at once";
    // Advances the clock the loop reads by one second, so the next tick finds the allowance
    // refilled.
    h.clock->advance(std::chrono::seconds(1));
    h.events.must_send(ServerEvent::Tick{});
    barrier(h, {&a});
    EXPECT_TRUE(count_subscribes());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // At most 10 lines printed for 401 subscriptions.
    EXPECT_LE(std::ranges::count(out, '\n'), 10) << "its subscription lines are limited as its refusals are";
    a.received().clear();
    // The answer at (5,3) reaches Ann alone.
    h.sim_output(SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, TilePos{5, 3}, {}});
    barrier(h, {&a, &b});
    EXPECT_TRUE(b.received().empty());
    ASSERT_EQ(a.received().size(), 1u);
    EXPECT_TRUE(starts(a.received().front(), "{\"SimUpdate\":{\"QueriedReachable\""));
}

// A tile query is held to the coordinate range that edits keep to: the simulation hears only the
// subscription within it.
TEST(ServerStateLoop, ASubscriptionBeyondTheCoordinateRangeIsRefused) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Tiles with a coordinate at either int32 extreme.
    const TilePos refused[] = {{kMax, 0}, {0, kMin}, {kMin, kMax}};
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    a.join();
    barrier(h, {&a});
    ::testing::internal::CaptureStdout();
    for (const TilePos tile : refused)
        a.send(control(ControlEventMsg::Subscribe{sim::SubType::TrafficInfo, tile}));
    a.send(control(ControlEventMsg::Subscribe{sim::SubType::TrafficInfo, TilePos{6, 7}}));
    barrier(h, {&a});
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const TilePos tile : refused) {
        EXPECT_NE(out.find(fmt::format("(Front State) Refusing a subscription at ({}, {}): beyond the "
                                       "coordinate range.\n",
                                       tile.x, tile.y)),
                  std::string::npos)
            << out;
    }
    // The first message the simulation hears is the one at (6,7), so no refused tile went before
    // it.
    auto sub = h.sim_control->recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(sub);
    EXPECT_EQ(front_state::testing::describe(*sub),
              front_state::subscribe_debug(sim::SubType::TrafficInfo, {6, 7}));
}

// Bo never joined, yet its leave is announced to Ann and printed with the count left at 1.
TEST(ServerStateLoop, RemovalOfAnUnknownIdStillAnnouncesIt) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    barrier(h, {&a});
    ::testing::internal::CaptureStdout();
    b.leave();
    EXPECT_EQ(text_of(a.next()), "{\"Meta\":{\"PlayerLeft\":\"" + b.id().to_string() + "\"}}");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removed client. Client count: 1\n");
}

// What a player sends after it has left is dropped, one frame at a time as well as in a burst, and what
// it sent before is held to the same allowances as ever.
TEST(ServerStateLoop, ADepartedPlayersFramesAreDroppedAndItsLimitsHold) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    b.received().clear();
    auto chat = [](std::string text) {
        return GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{std::move(text)}};
    };
    ::testing::internal::CaptureStdout();
    // A barrier after each frame, so the refusals arrive one at a time, not as a burst.
    for (int i = 0; i < 10; ++i) {
        a.send("not a message");
        barrier(h, {&b});
    }
    // Taken before the leave, so the summary printed at the leave is not in it.
    const std::string before_leaving = ::testing::internal::GetCapturedStdout();
    a.leave();
    barrier(h, {&b});
    b.received().clear();
    ::testing::internal::CaptureStdout();
    // After the leave each round sends a chat line, an undecodable frame and an edit, again one
    // round per barrier.
    for (int i = 0; i < 30; ++i) {
        a.send(chat("late " + std::to_string(i)));
        a.send("not a message");
        a.send(control(ControlEventMsg::ZoneChange{TilePos{i, 0}, ZoneType::Residential}));
        barrier(h, {&b});
    }
    const std::string after_leaving = ::testing::internal::GetCapturedStdout();
    // Two lines for each of the three refusals printed in full; the other seven are only counted.
    EXPECT_EQ(std::ranges::count(before_leaving, '\n'), 2 * 3) << before_leaving;
    EXPECT_EQ(after_leaving, "");
    // The front text is streamed only on failure, when the list is not empty.
    EXPECT_TRUE(b.received().empty())
        << b.received().size() << " texts, the first " << text_of(b.received().front());
    // Empty, not closed: the channel is open, but no edit of the departed player reached it.
    EXPECT_EQ(h.sim_control->try_recv().error(), TryRecvError::Empty)
        << "an edit of the departed was applied";
}

TEST(ServerStateLoop, ANewcomerDuringHeldBackAbandonmentsSeesThem) {
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    auto proto = h.protos->find("house");
    h.sim_output(SimOutputMsg::PlaceBuilding{proto, TilePos{3, 3}, 0, true, false});
    h.sim_output(SimOutputMsg::FreezeAbandons{});
    // A house at (3,3), abandonments frozen, then (3,3) marked abandoned while frozen, all before
    // Ann joins.
    h.sim_output(SimOutputMsg::AbandonState{TilePos{3, 3}, true});
    a.join();
    // Skips Ann's own join text.
    a.next();
    OutboundText world = a.next();
    ASSERT_TRUE(starts(world, "{\"InitialFront\""));
    h.sim_output(SimOutputMsg::ThawAbandons{});
    EXPECT_TRUE(starts(a.next(), "{\"SimUpdate\":\"ThawAbandons\""));
    a.apply_received();
    // The abandonment held back while frozen reaches the newcomer once thawed.
    EXPECT_TRUE(a.front().city().sim_placed.abandoned().contains(TilePos{3, 3}));
}

TEST(ServerStateLoop, AutosaveRequests) {
    // A directory named by a fresh UUID, so runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_autosave_" + Uuid::new_v4().to_string());
    std::filesystem::create_directories(dir);
    // Three autosaves already on disk, numbered 1 to 3.
    for (int i = 1; i <= 3; ++i)
        std::ofstream(dir / fmt::format("auto_{}.json.gz", i)) << "x";
    GameServerConfig config;
    config.autosave_name = (dir / "auto").string();
    config.autosave_count = 2;
    LoopHarness h(true, config);
    // The test plays the simulation: its state, asked for by the autosave, goes into the save.
    std::thread sim([&] {
        while (auto msg = h.sim_control->recv_for(std::chrono::seconds(20))) {
            if (auto* ask = std::get_if<sim::SimControlMsg::Snapshot>(&msg->value)) {
                sim::SimSnapshot answer;
                answer.state.tick = 1234;
                (void)ask->reply.send(std::move(answer));
                return;
            }
        }
    });
    h.events.must_send(ServerEvent::AutosaveDue{});
    auto request = h.save_requests->recv_for(std::chrono::seconds(20));
    sim.join();
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->save.sim_state);
    EXPECT_EQ(request->save.sim_state->tick, 1234u);
    // Number 4, the next after the highest existing one, 3.
    EXPECT_EQ(request->path, (dir / "auto_4.json.gz").string());
    // Two to delete after writing: with four on disk and two to keep, the two oldest go.
    EXPECT_EQ(request->delete_after_write.size(), 2u);
    EXPECT_FALSE(request->save.front_data.multiplayer_only.has_value());
    EXPECT_EQ(request->save.camera, (front_state::CameraInfo{0, 0.0, 0.0}));
    ASSERT_TRUE(request->save.game_semantic_version);
    EXPECT_EQ(request->save.game_semantic_version->to_string(), "1.2.0");
    EXPECT_EQ(request->save.front_data.treasury_balance, 100000);

    // The real writer writes the new autosave, then retires the two oldest.
    auto [writer_tx, writer_rx] = make_channel<saves::SaveRequest>();
    ::testing::internal::CaptureStdout();
    std::thread writer([rx = std::move(writer_rx)]() mutable { saves::save_writer_thread(std::move(rx)); });
    writer_tx.must_send(std::move(*request));
    { auto done = std::move(writer_tx); }
    writer.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(dir / "auto_4.json.gz"));
    EXPECT_FALSE(std::filesystem::exists(dir / "auto_1.json.gz"));
    EXPECT_FALSE(std::filesystem::exists(dir / "auto_2.json.gz"));
    // auto_3 and auto_4 are the two kept.
    EXPECT_TRUE(std::filesystem::exists(dir / "auto_3.json.gz"));
    std::filesystem::remove_all(dir);
}

TEST(ServerStateLoop, AutosaveWithoutAPathSendsNothing) {
    GameServerConfig config;
    // A path under /proc/self, where no directory can be made, so no autosave path can be found.
    config.autosave_name = "/proc/self/nonexistent-dir/auto";
    LoopHarness h(true, config);
    TestPlayer a = h.player("Ann");
    ::testing::internal::CaptureStderr();
    h.events.must_send(ServerEvent::AutosaveDue{});
    // The join after the autosave event; reading its two texts shows the loop has gone past the
    // failed autosave.
    a.join();
    a.next();
    a.next();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FAILURE TO DETERMINE AUTOSAVE PATH!! Config pattern: "
                       "\"/proc/self/nonexistent-dir/auto\", Error: "),
              std::string::npos)
        << err;
    // No save request reached the writer's channel.
    EXPECT_EQ(h.save_requests->try_recv().error(), TryRecvError::Empty);
}

TEST(ServerStateLoop, CancellationClosesEveryOutboundChannel) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    // Cancels the loop and joins its thread.
    h.stop();
    // Each player's channel is closed after whatever was already queued on it.
    EXPECT_TRUE(a.closed_after_queue());
    EXPECT_TRUE(b.closed_after_queue());
    // The front state is gone, and with it its control sender and front-event sender.
    EXPECT_EQ(h.front_events->recv_for(std::chrono::seconds(20)).error(), RecvTimeoutError::Closed);
    // With the loop gone, nothing receives its events, and the sender reports closed.
    EXPECT_TRUE(h.events.is_closed());
}

} // namespace
} // namespace quarvane::server::testing

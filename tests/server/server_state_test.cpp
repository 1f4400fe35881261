#include "tests/base/unread_stdout.h"
#include "tests/server/loop_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

std::string text_of(const OutboundText& text) {
    return text ? *text : std::string("<nothing>");
}

bool starts(const OutboundText& text, std::string_view prefix) {
    return text && text->starts_with(prefix);
}

GameMsgToServer control(ControlEventMsg msg) {
    return GameMsgToServer::Control{std::move(msg)};
}

// A broadcast every player receives: once it arrives, whatever the loop did before it has been sent.
// The texts before it stay in each player's `received()`.
void barrier(LoopHarness& h, std::vector<TestPlayer*> players, std::int64_t marker = 424242) {
    h.events.must_send(ServerEvent::TreasuryBalanceUpdate{marker});
    const std::string expected =
        "{\"Replication\":{\"TreasuryBalanceUpdate\":" + std::to_string(marker) + "}}";
    for (TestPlayer* p : players) {
        for (;;) {
            OutboundText text = p->next();
            ASSERT_TRUE(text) << p->display().name_on_platform;
            if (*text == expected) break;
        }
        p->received().pop_back();
    }
}

TEST(ServerStateLoop, NewcomersGetThePlayerListThenTheWorld) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    ::testing::internal::CaptureStdout();
    a.join();
    EXPECT_TRUE(starts(a.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + a.id().to_string()));
    EXPECT_TRUE(starts(a.next(), "{\"InitialFront\":"));
    b.join();
    EXPECT_TRUE(starts(b.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + a.id().to_string()));
    EXPECT_TRUE(starts(b.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + b.id().to_string()));
    EXPECT_TRUE(starts(b.next(), "{\"InitialFront\":"));
    EXPECT_TRUE(starts(a.next(), "{\"Meta\":{\"PlayerJoined\":[\"" + b.id().to_string()));
    barrier(h, {&a, &b});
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
    EXPECT_EQ(a.received().back().get(), b.received().back().get());
    for (TestPlayer* p : {&a, &b}) {
        ASSERT_GE(p->received().size(), 2u);
        const auto n = p->received().size();
        EXPECT_EQ(text_of(p->received()[n - 2]),
                  "{\"Replication\":{\"ZoneChange\":[{\"x\":4,\"y\":5},\"residential\"]}}");
        EXPECT_TRUE(starts(p->received()[n - 1], "{\"Replication\":{\"PlaceBuilding\":[\"house\""));
        p->apply_received();
        EXPECT_TRUE(p->front().building_at(8, 8).has_value());
    }
    // The simulation heard of each edit once (a placement clears the zone under it first, as the
    // front state does for every placement).
    std::vector<std::string> forwarded;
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
        a.received().clear();
        b.received().clear();
        ::testing::internal::CaptureStdout();
        for (const std::string& frame : c.frames)
            a.send(frame);
        barrier(h, {&a, &b}, 7);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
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
    auto chat = [](std::string text) {
        return encode_game_msg_to_server(
            GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{std::move(text)}});
    };
    const std::string refused = "Failed to decode GameMsgToServer\n";
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::string out; // "{a}" stands for the sender's id
    };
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
        a.leave();
        const std::string left = "{\"Meta\":{\"PlayerLeft\":\"" + a.id().to_string() + "\"}}";
        for (OutboundText text = b.next(); text && *text != left;)
            text = b.next();
        std::string expected = c.out;
        if (auto at = expected.find("{a}"); at != std::string::npos)
            expected.replace(at, 3, a.id().to_string());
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
    const std::string flood_line(60 * 1024, 'f');
    for (int i = 0; i < kFlood; ++i)
        a.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{flood_line}});
    b.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"still here"}});
    a.leave();
    barrier(h, {&b});
    const std::string out = ::testing::internal::GetCapturedStdout();
    int flood_received = 0;
    bool own_line = false;
    for (const OutboundText& text : b.received()) {
        if (text->size() > flood_line.size()) ++flood_received;
        if (*text == "{\"Meta\":{\"ChatMsg\":\"still here\"}}") own_line = true;
    }
    EXPECT_TRUE(own_line);
    // Two lines fit the burst; the steady rate would need many seconds for a few more.
    EXPECT_GE(flood_received, 2);
    EXPECT_LE(flood_received, 10);
    // Each dropped line is either printed or counted in the summary.
    const std::string dropped_line =
        "Dropping a chat line of 61440 bytes from player " + a.id().to_string() + ": over its allowance\n";
    int printed = 0;
    for (std::size_t at = out.find(dropped_line); at != std::string::npos;
         at = out.find(dropped_line, at + 1))
        ++printed;
    int summed = 0;
    const std::string summary_end = " more refused frames from player " + a.id().to_string();
    if (auto at = out.find(summary_end); at != std::string::npos) {
        const std::size_t start = out.rfind('\n', at) + 1;
        summed = std::stoi(out.substr(start, at - start));
    }
    EXPECT_GE(printed, 1);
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
        quarvane::testing::UnreadStdout out;
        a.send(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"still running"}});
        EXPECT_EQ(text_of(b.next()), "{\"Meta\":{\"ChatMsg\":\"still running\"}}");
        c.join();
        c.next();
        c.next();
        c.next();
        EXPECT_TRUE(starts(c.next(), "{\"InitialFront\""));
        written = out.drain();
    }
    // Nothing was lost: the lines came once the output was read.
    EXPECT_EQ(written, "Chat message: \"still running\"\nAdded client. Client count: 3\n");
}

TEST(ServerStateLoop, ARotationAbove3IsReplicatedAndRefusedByEveryFrontState) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    b.apply_received();
    ::testing::internal::CaptureStdout();
    a.send(control(ControlEventMsg::PlaceBuilding{"house", TilePos{2, 2}, 7}));
    EXPECT_EQ(text_of(b.next()),
              "{\"Replication\":{\"PlaceBuilding\":[\"house\",{\"x\":2,\"y\":2},7,true]}}");
    b.apply_received();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Once by the server's front state, once by the player's.
    const std::string line = "(Front State) Refusing placement of 'house' with rotation 7.\n";
    EXPECT_EQ(out, line + line);
    EXPECT_FALSE(b.front().building_at(2, 2).has_value());
}

TEST(ServerStateLoop, CashDeductionReachesPlayersAsALaterBalance) {
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    a.join();
    barrier(h, {&a});
    a.send(control(ControlEventMsg::DeductCash{500}));
    barrier(h, {&a});
    EXPECT_EQ(a.received().size(), 2u); // the join's texts only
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
    LoopHarness h(false);
    TestPlayer a = h.player("Ann"), b = h.player("Bo"), c = h.player("Cy");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    auto proto = h.protos->find("house");
    h.sim_output(SimOutputMsg::PlaceBuilding{proto, TilePos{3, 3}, 0, true, false});
    h.sim_output(SimOutputMsg::LoadDone{});
    OutboundText a_world, b_world;
    EXPECT_TRUE(starts(a.next(), "{\"SimUpdate\":{\"PlaceBuilding\""));
    EXPECT_TRUE(starts(a_world = a.next(), "{\"InitialFront\""));
    EXPECT_TRUE(starts(b.next(), "{\"SimUpdate\":{\"PlaceBuilding\""));
    EXPECT_TRUE(starts(b_world = b.next(), "{\"InitialFront\""));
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
    EXPECT_NE(c_world.get(), a_world.get());
    EXPECT_EQ(*c_world, *a_world);
}

TEST(ServerStateLoop, QueryAnswersReachEveryPlayer) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    a.send(control(ControlEventMsg::Subscribe{sim::SubType::EconInfo, TilePos{6, 7}}));
    barrier(h, {&a, &b});
    auto sub = h.sim_control->recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(sub);
    EXPECT_EQ(front_state::testing::describe(*sub),
              front_state::subscribe_debug(sim::SubType::EconInfo, {6, 7}));
    h.sim_output(SimOutputMsg::QueriedEconInfo{TilePos{6, 7}, sim::EconInfo{}});
    for (TestPlayer* p : {&a, &b})
        EXPECT_TRUE(starts(p->next(), "{\"SimUpdate\":{\"QueriedEconInfo\""));
}

// A tile query is held to the coordinate range that edits keep to: the simulation hears only the
// subscription within it.
TEST(ServerStateLoop, ASubscriptionBeyondTheCoordinateRangeIsRefused) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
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
    auto sub = h.sim_control->recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(sub);
    EXPECT_EQ(front_state::testing::describe(*sub),
              front_state::subscribe_debug(sim::SubType::TrafficInfo, {6, 7}));
}

TEST(ServerStateLoop, RemovalOfAnUnknownIdStillAnnouncesIt) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    barrier(h, {&a});
    ::testing::internal::CaptureStdout();
    b.leave();
    EXPECT_EQ(text_of(a.next()), "{\"Meta\":{\"PlayerLeft\":\"" + b.id().to_string() + "\"}}");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removed client. Client count: 1\n");
    // A frame of the removed player still queued is handled like any other.
    b.send(encode_game_msg_to_server(GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"late"}}));
    EXPECT_EQ(text_of(a.next()), "{\"Meta\":{\"ChatMsg\":\"late\"}}");
}

TEST(ServerStateLoop, ANewcomerDuringHeldBackAbandonmentsSeesThem) {
    LoopHarness h;
    TestPlayer a = h.player("Ann");
    auto proto = h.protos->find("house");
    h.sim_output(SimOutputMsg::PlaceBuilding{proto, TilePos{3, 3}, 0, true, false});
    h.sim_output(SimOutputMsg::FreezeAbandons{});
    h.sim_output(SimOutputMsg::AbandonState{TilePos{3, 3}, true});
    a.join();
    a.next();
    OutboundText world = a.next();
    ASSERT_TRUE(starts(world, "{\"InitialFront\""));
    h.sim_output(SimOutputMsg::ThawAbandons{});
    EXPECT_TRUE(starts(a.next(), "{\"SimUpdate\":\"ThawAbandons\""));
    a.apply_received();
    EXPECT_TRUE(a.front().city().sim_placed.abandoned().contains(TilePos{3, 3}));
}

TEST(ServerStateLoop, AutosaveRequests) {
    const auto dir = std::filesystem::temp_directory_path() / ("qv_autosave_" + Uuid::new_v4().to_string());
    std::filesystem::create_directories(dir);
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
    EXPECT_EQ(request->path, (dir / "auto_4.json.gz").string());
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
    EXPECT_TRUE(std::filesystem::exists(dir / "auto_3.json.gz"));
    std::filesystem::remove_all(dir);
}

TEST(ServerStateLoop, AutosaveWithoutAPathSendsNothing) {
    GameServerConfig config;
    config.autosave_name = "/proc/self/nonexistent-dir/auto";
    LoopHarness h(true, config);
    TestPlayer a = h.player("Ann");
    ::testing::internal::CaptureStderr();
    h.events.must_send(ServerEvent::AutosaveDue{});
    a.join();
    a.next();
    a.next();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FAILURE TO DETERMINE AUTOSAVE PATH!! Config pattern: "
                       "\"/proc/self/nonexistent-dir/auto\", Error: "),
              std::string::npos)
        << err;
    EXPECT_EQ(h.save_requests->try_recv().error(), TryRecvError::Empty);
}

TEST(ServerStateLoop, CancellationClosesEveryOutboundChannel) {
    LoopHarness h;
    TestPlayer a = h.player("Ann"), b = h.player("Bo");
    a.join();
    b.join();
    barrier(h, {&a, &b});
    h.stop();
    EXPECT_TRUE(a.closed_after_queue());
    EXPECT_TRUE(b.closed_after_queue());
    // The front state is gone, and with it its control sender and front-event sender.
    EXPECT_EQ(h.front_events->recv_for(std::chrono::seconds(20)).error(), RecvTimeoutError::Closed);
    EXPECT_TRUE(h.events.is_closed());
}

} // namespace
} // namespace quarvane::server::testing

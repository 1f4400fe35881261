/*
 * Runs a full game server and simulation with scripted test players sending random edits, then
 * checks that players fed only by the server's texts hold the same world that a fresh observer
 * receives in its initial front. `world_lines` flattens a snapshot into sorted strings covering
 * zones, player-placed and sim-placed buildings, conduits, subway tiles, abandonment and the
 * treasury, so that container order does not affect the comparison. Players join and leave partway
 * through the edits, time is then stopped, and the comparison is retried until a deadline. The
 * test ends by cancelling and joining the server, then dropping the senders and joining the
 * simulation thread.
 */
#include "core/server/game_server.h"

#include "tests/server/test_player.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::server {
namespace {

using namespace std::chrono_literals;
using multiplayer::ControlEventMsg;
using multiplayer::GameMsgToServer;
using testing::TestPlayer;

// The world of a snapshot as a sorted list of lines: the order of the lists carries no meaning.
std::vector<std::string> world_lines(const front_state::FrontData& d) {
    std::vector<std::string> lines;
    for (const auto& [tile, zone] : d.zones)
        lines.push_back(fmt::format("zone {},{} {}", tile.x, tile.y, int(zone)));
    for (const auto& b : d.player_placed_buildings)
        lines.push_back(
            fmt::format("player {},{} r{} {}", b.tile().x, b.tile().y, b.rotation(), b.proto_name()));
    for (const auto& b : d.sim_placed_buildings)
        lines.push_back(
            fmt::format("sim {},{} r{} {}", b.tile().x, b.tile().y, b.rotation(), b.proto_name()));
    for (const auto& [util, tiles] : d.conduits)
        for (const TilePos& t : tiles)
            lines.push_back(fmt::format("conduit {} {},{}", int(util), t.x, t.y));
    for (const TilePos& t : d.subway_tiles)
        lines.push_back(fmt::format("subway {},{}", t.x, t.y));
    // Abandonment is only listed when the multiplayer-only part is present.
    if (d.multiplayer_only)
        for (const TilePos& t : d.multiplayer_only->abandonment)
            lines.push_back(fmt::format("abandoned {},{}", t.x, t.y));
    // The treasury is included, so cash deductions must converge too.
    lines.push_back(fmt::format("treasury {}", d.treasury_balance));
    // Sorting makes two lists equal whenever they hold the same lines, whatever order the
    // containers gave them.
    std::sort(lines.begin(), lines.end());
    return lines;
}

GameMsgToServer control(ControlEventMsg msg) {
    return GameMsgToServer::Control{std::move(msg)};
}

TEST(ServerConvergence, PlayersFedOnlyByTheServerSeeItsWorld) {
    auto config = std::make_shared<GameServerConfig>();
    config->content_path = (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string();
    auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
    auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
    auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
    // The building protos are loaded once and shared by every player and the observer.
    auto protos = std::make_shared<const AllProtos>(load_protos(config->content_path, false));
    std::vector<std::unique_ptr<TestPlayer>> players;
    for (const char* name : {"Ann", "Bo", "Cy"})
        players.push_back(std::make_unique<TestPlayer>(name, ev_tx, ctl_tx, protos));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    CancellationToken cancel;
    players[0]->join();
    StartedGameServer server = start_game_server(config, ev_tx, std::move(ev_rx), ctl_tx, std::move(ctl_rx),
                                                 std::nullopt, std::move(save_tx), cancel);
    // A nonzero time scale lets the simulation grow the city while the edits arrive; the later
    // scale of 0 stops it for the comparison.
    players[0]->send(control(ControlEventMsg::SetTimeScale{3}));

    const char* const kBuildings[] = {"residential/cottage.bldg.json", "commercial/corner-shop.bldg.json",
                                      "industrial/workshop.bldg.json"};
    // A fixed seed repeats the same sequence of edit choices on each run, though thread timing
    // still varies.
    std::mt19937 rng(7);
    auto tile = [&] {
        // Tiles fall in a 24-by-24 square, so edits often land on the same tiles and conflict.
        return TilePos{static_cast<std::int32_t>(rng() % 24), static_cast<std::int32_t>(rng() % 24)};
    };
    std::vector<TestPlayer*> editing = {players[0].get()};
    // Bo joins at step 100, Cy at 250, and Bo leaves at 400, so Ann and Cy are the two players
    // compared at the end.
    for (int step = 0; step < 600; ++step) {
        if (step == 100) {
            players[1]->join();
            editing.push_back(players[1].get());
        }
        if (step == 250) {
            players[2]->join();
            editing.push_back(players[2].get());
        }
        if (step == 400) {
            players[1]->leave();
            // Bo is removed from the editors so no edit is sent for a player who has left.
            editing.erase(std::find(editing.begin(), editing.end(), players[1].get()));
        }
        TestPlayer* p = editing[rng() % editing.size()];
        // Cases 0 and 1 both zone a tile, so a zone change is picked 2 times in 6.
        switch (rng() % 6) {
        case 0:
        case 1:
            p->send(control(ControlEventMsg::ZoneChange{tile(), static_cast<ZoneType>(rng() % 3)}));
            break;
        case 2:
            p->send(control(ControlEventMsg::PlaceBuilding{kBuildings[rng() % 3], tile(),
                                                           static_cast<std::uint8_t>(rng() % 4)}));
            break;
        case 3:
            p->send(control(ControlEventMsg::PlaceConduit{static_cast<UtilId>(rng() % 3), tile()}));
            break;
        case 4:
            p->send(control(ControlEventMsg::DemolishBuilding{tile()}));
            break;
        default:
            p->send(control(ControlEventMsg::DeductCash{static_cast<std::int64_t>(rng() % 100)}));
            break;
        }
        // Twelve pauses of 20 ms, at steps 0, 50, ..., 550.
        if (step % 50 == 0) std::this_thread::sleep_for(20ms); // let the simulation grow in between
    }
    players[0]->send(control(ControlEventMsg::SetTimeScale{0}));

    // Once the city is quiet, a newcomer's world is the server's own; each remaining player, fed only
    // by its texts, must hold the same. The server's world may run ahead of the texts already sent, and a
    // slow machine takes longer to catch up: each attempt looks again, until a deadline on the clock.
    bool converged = false;
    std::ptrdiff_t grown = 0;
    std::vector<std::string> expected;
    // Index 0 holds Ann's world and index 1 Cy's.
    std::vector<std::string> seen_by[2];
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!converged && std::chrono::steady_clock::now() < deadline) {
        // The players catch up before the observer joins, so their worlds are as current as
        // possible.
        for (TestPlayer* p : {players[0].get(), players[2].get()}) {
            p->receive_until_quiet(300ms);
            p->apply_received();
        }
        // A new observer on each attempt receives the server's current world in its initial front.
        TestPlayer observer("Observer", ev_tx, ctl_tx, protos);
        observer.join();
        OutboundText world;
        // Earlier texts are skipped until the one that starts with the initial front.
        while ((world = observer.next()) && !world->starts_with("{\"InitialFront\"")) {
        }
        // Fails if the observer's stream ended without an initial front.
        ASSERT_TRUE(world);
        observer.apply_received();
        expected = world_lines(observer.front().snapshot_front_data(true));
        // Counts the buildings placed by the simulation, to show it grew the city during the run.
        grown = std::count_if(expected.begin(), expected.end(),
                              [](const std::string& l) { return l.starts_with("sim "); });
        converged = true;
        for (int i = 0; i < 2; ++i) {
            TestPlayer* p = players[i == 0 ? 0 : 2].get();
            // Each player drains again after the observer's snapshot, so texts sent in the
            // meantime are applied before comparing.
            p->receive_until_quiet(300ms);
            p->apply_received();
            seen_by[i] = world_lines(p->front().snapshot_front_data(true));
            if (seen_by[i] != expected) converged = false;
        }
        // The observer leaves before the next attempt creates another.
        observer.leave();
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen_by[0], expected);
    EXPECT_EQ(seen_by[1], expected);
    EXPECT_TRUE(converged);
    EXPECT_GT(grown, 0); // the simulation grew the city while the players edited it

    cancel.cancel();
    // The server thread is joined only after cancelling.
    auto ended = server.server.join();
    ASSERT_TRUE(ended.has_value());
    // The thread's result holds no value inside it.
    EXPECT_EQ(*ended, std::nullopt);
    // The players go first, and then the last senders are dropped before the simulation thread is
    // joined.
    players.clear();
    { auto gone = std::move(ctl_tx); }
    { auto gone = std::move(ev_tx); }
    EXPECT_TRUE(server.sim.join().has_value());
}

} // namespace
} // namespace quarvane::server

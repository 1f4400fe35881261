// The game server's copying and sending. Every ratio is against a baseline of the same run:
// - a fan-out of reachability answers of 5,000 tiles to 2 subscribers, against one deep copy of each
//   answer (target <= 1.2x), and to 64 subscribers (target <= 66x);
// - a 1 MiB message made once and broadcast to 64 players, against the same to one player (target <= 2x);
// - 100,000 zone frames from 8 in-process players through the loop, against decoding them and encoding
//   their replications with the codec alone (target <= 3x);
// - a newcomer's InitialFront of a grown city of 20,000 buildings (drain, snapshot, encode), against
//   encoding that world alone (target <= 1.5x);
// - 20 newcomers joining that city in a row through the loop after a change of the world, each until it
//   has its world, against one newcomer's InitialFront (target <= 4x: the world is built once for the
//   20, where building it for each would be 20x);
// - an honest player's edit round trip through the loop beside a player moving its reachability query
//   back and forth as fast as its inbound budget lets it (each move answered with a table of 4,000
//   tiles), against the same round trip unloaded (targets: p50 <= 1.5x, p99 <= 3x).
#include "core/base/fan_out.h"
#include "core/base/heap_settings.h"
#include "core/multiplayer/game_msg.h"
#include "core/saves/write_save.h"
#include "core/server/server_state.h"
#include "core/server/wt_server.h"

#include "ratio_reporter.h"
#include "tests/saves/city_fixture.h"
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarvane;

constexpr int kBatch = 10; // answers in flight per pass, so 64 queues stay small

const sim::SimOutputMsg& reachable_answer() {
    static const sim::SimOutputMsg answer = [] {
        sim::SimOutputMsg::QueriedReachable r;
        r.market = SurveyMarketType::Passenger;
        r.tile = TilePos{1, 2};
        for (int i = 0; i < 5000; ++i)
            r.tiles.tile_modes.emplace_back(TilePos{i % 100, i / 100}, TransitMode{});
        return sim::SimOutputMsg{std::move(r)};
    }();
    return answer;
}

void BM_CopyAnswer(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            sim::SimOutputMsg copy(reachable_answer());
            benchmark::DoNotOptimize(copy);
        }
    }
}
BENCHMARK(BM_CopyAnswer);

void BM_FanOut(benchmark::State& state) {
    const auto subscribers = static_cast<int>(state.range(0));
    auto [tx, rx] = make_channel<sim::SimOutputMsg>();
    auto list = start_fan_out(std::move(rx));
    std::vector<Receiver<std::shared_ptr<const sim::SimOutputMsg>>> receivers;
    {
        std::unique_lock lock(list->mutex);
        for (int i = 0; i < subscribers; ++i)
            receivers.push_back(subscribe_fan_out(*list, lock));
    }
    list.reset();
    for (auto _ : state) {
        // The source's copy is made outside the fan-out, as the simulation makes its answer.
        state.PauseTiming();
        std::vector<sim::SimOutputMsg> answers(kBatch, reachable_answer());
        state.ResumeTiming();
        for (auto& a : answers)
            (void)tx.send(std::move(a));
        for (auto& r : receivers)
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(r.recv());
    }
}
BENCHMARK(BM_FanOut)->Arg(2)->Arg(64)->UseRealTime();

void BM_Broadcast(benchmark::State& state) {
    const auto players = static_cast<int>(state.range(0));
    server::PlayerTable table;
    std::vector<server::OutboundReceiver> inboxes;
    for (int i = 0; i < players; ++i) {
        auto [tx, rx] = server::make_outbound_channel();
        table.emplace(Uuid::new_v4(), server::ConnectedClient{{}, std::move(tx)});
        inboxes.push_back(std::move(rx));
    }
    const std::string encoded(std::size_t{1} << 20, 'x');
    for (auto _ : state) {
        // The loop makes the shared text once per message, then hands every player a reference.
        server::broadcast_frame(table, std::make_shared<const std::string>(encoded));
        for (auto& inbox : inboxes)
            benchmark::DoNotOptimize(inbox.try_recv());
    }
}
BENCHMARK(BM_Broadcast)->Arg(1)->Arg(64);

// A prototype set with the filler, the conduits and the grown city's buildings.
AllProtosRef bench_protos() {
    auto all = std::make_shared<AllProtos>();
    for (const char* name :
         {"nothing.bldg.json", "utility/water-pipe.x.bldg.json", "utility/sewer-pipe.x.bldg.json",
          "utility/power-wire.x.bldg.json", "subway/subway-rail.x.bldg.json",
          "residential/small_house_1.bldg.json", "commercial/shop_2.bldg.json",
          "industrial/workshop.bldg.json", "roads/road.bldg.json", "service/school_east.bldg.json"}) {
        auto p = std::make_shared<BldgProto>();
        p->id = all->protos.size();
        p->name = name;
        p->econ_proto = std::make_shared<AllMarketsReqs>();
        p->transit_proto = std::make_shared<TransitLotProto>(TransitLotProto::empty());
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    }
    return all;
}

// The server's front state holding a grown city of 20,000 buildings, with its overlays.
struct ServerWorld {
    ServerWorld() {
        auto all = bench_protos();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        control.emplace(std::move(ctl_rx));
        outputs.emplace(std::move(out_tx));
        infos.emplace(std::move(info_tx));
        front.emplace(ctl_tx, std::move(out_rx), std::move(info_rx), all, all->find("nothing.bldg.json"),
                      std::nullopt, false);
        front->load_save(saves::testing::grown_city(20000, true), true, false);
        front->mark_loaded();
    }
    std::optional<Receiver<sim::SimControlMsg>> control;
    std::optional<Sender<sim::SimOutputMsg>> outputs;
    std::optional<Sender<sim::InfoUpdate>> infos;
    std::optional<front_state::FrontState> front;
};

ServerWorld& server_world() {
    static ServerWorld world;
    return world;
}

void BM_EncodeWorld(benchmark::State& state) {
    const front_state::FrontData world = server_world().front->snapshot_front_data(true);
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<front_state::FrontData>(world);
        state.ResumeTiming();
        benchmark::DoNotOptimize(multiplayer::encode_game_msg_to_client(
            multiplayer::GameMsgToClient{multiplayer::GameMsgToClient::InitialFront{std::move(data)}}));
    }
}
BENCHMARK(BM_EncodeWorld)->Unit(benchmark::kMillisecond);

void BM_NewcomerWorld(benchmark::State& state) {
    front_state::FrontState& front = *server_world().front;
    for (auto _ : state) {
        front.drain_sim_messages();
        benchmark::DoNotOptimize(multiplayer::encode_game_msg_to_client(
            multiplayer::GameMsgToClient{multiplayer::GameMsgToClient::InitialFront{
                std::make_unique<front_state::FrontData>(front.snapshot_front_data(true))}}));
    }
}
BENCHMARK(BM_NewcomerWorld)->Unit(benchmark::kMillisecond);

constexpr int kZoneFrames = 100000;
constexpr int kPlayers = 8;

const std::vector<std::string>& zone_frames() {
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kZoneFrames; ++i) {
            out.push_back(multiplayer::encode_game_msg_to_server(
                multiplayer::GameMsgToServer::Control{multiplayer::ControlEventMsg::ZoneChange{
                    TilePos{i % 300, (i / 300) % 300}, static_cast<ZoneType>(i % 3)}}));
        }
        return out;
    }();
    return frames;
}

// What the loop's work on each frame costs with the codec alone: decode, then encode the replication.
void BM_ZoneFramesCodec(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : zone_frames()) {
            auto msg = multiplayer::decode_game_msg_to_server(text);
            const auto& control = std::get<multiplayer::GameMsgToServer::Control>(msg->value);
            const auto& zone = std::get<multiplayer::ControlEventMsg::ZoneChange>(control.msg.value);
            benchmark::DoNotOptimize(
                std::make_shared<const std::string>(multiplayer::encode_game_msg_to_client(
                    multiplayer::GameMsgToClient{multiplayer::GameMsgToClient::Replication{
                        front_state::FrontReplication::ZoneChange{zone.tile, zone.zone}}})));
        }
    }
}
BENCHMARK(BM_ZoneFramesCodec)->Unit(benchmark::kMillisecond);

// The same frames from 8 in-process players through the running loop, until every player has every
// replication.
void BM_ZoneFramesThroughLoop(benchmark::State& state) {
    const AllProtosRef protos = bench_protos();
    for (auto _ : state) {
        state.PauseTiming();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<server::ServerEvent>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        front_state::FrontState front(ctl_tx, std::move(out_rx), std::move(info_rx), protos,
                                      protos->find("nothing.bldg.json"), std::nullopt, false);
        front.mark_loaded();
        std::vector<server::OutboundReceiver> inboxes;
        std::vector<std::shared_ptr<server::SharedSlots>> slots;
        std::vector<Uuid> ids;
        for (int p = 0; p < kPlayers; ++p) {
            auto [tx, rx] = server::make_outbound_channel();
            ids.push_back(Uuid::new_v4());
            ev_tx.must_send(server::ServerEvent::ClientAdded{ids.back(), {}, std::move(tx)});
            inboxes.push_back(std::move(rx));
            slots.push_back(std::make_shared<server::SharedSlots>(ctl_tx));
        }
        CancellationToken cancel;
        auto config = std::make_shared<const server::GameServerConfig>();
        // The joins are handled before the timing starts.
        std::thread loop([front = std::move(front), rx = std::move(ev_rx), save_tx = std::move(save_tx),
                          cancel, config, protos]() mutable {
            asio::io_context io;
            asio::co_spawn(io,
                           server::server_state_loop(std::move(front), std::move(rx), std::move(save_tx),
                                                     cancel, config, protos),
                           asio::detached);
            io.run();
        });
        for (int p = 0; p < kPlayers; ++p) {
            for (int k = 0; k < kPlayers + 1; ++k)
                (void)inboxes[static_cast<std::size_t>(p)].recv();
        }
        // The player's own arrivals and world are behind it; every later text is a replication.
        for (int p = 0; p < kPlayers; ++p) {
            while (inboxes[static_cast<std::size_t>(p)].try_recv()) {
            }
        }
        state.ResumeTiming();
        for (int i = 0; i < kZoneFrames; ++i) {
            ev_tx.must_send(server::ServerEvent::ClientMessage{
                zone_frames()[static_cast<std::size_t>(i)], slots[static_cast<std::size_t>(i % kPlayers)],
                nullptr, ids[static_cast<std::size_t>(i % kPlayers)]});
        }
        for (auto& inbox : inboxes)
            for (int i = 0; i < kZoneFrames; ++i)
                benchmark::DoNotOptimize(inbox.recv());
        state.PauseTiming();
        cancel.cancel();
        loop.join();
        while (ctl_rx.try_recv()) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZoneFramesThroughLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zone edit number `i` of a player, and the replication every player hears of it.
std::string zone_edit(int i) {
    return multiplayer::encode_game_msg_to_server(multiplayer::GameMsgToServer::Control{
        multiplayer::ControlEventMsg::ZoneChange{TilePos{i % 300, 1000}, static_cast<ZoneType>(i % 3)}});
}
std::string zone_replication(int i) {
    return multiplayer::encode_game_msg_to_client(multiplayer::GameMsgToClient{
        multiplayer::GameMsgToClient::Replication{front_state::FrontReplication::ZoneChange{
            TilePos{i % 300, 1000}, static_cast<ZoneType>(i % 3)}}});
}

// A state loop on a thread of its own holding a grown city of 20,000 buildings, with in-process players,
// and a simulation that takes the loop's control messages and answers each reachability subscription
// with a table of 4,000 tiles, delivered as the fan-outs deliver it.
class LoopRig {
public:
    struct Player {
        Uuid id = Uuid::new_v4();
        server::OutboundReceiver inbox;
        std::shared_ptr<server::SharedSlots> slots;
        std::shared_ptr<server::InboundBudget> budget =
            std::make_shared<server::InboundBudget>(server::kInboundBudgetTexts, server::kInboundBudgetBytes);
    };

    LoopRig() {
        const AllProtosRef protos = bench_protos();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<std::shared_ptr<const sim::SimOutputMsg>>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<server::ServerEvent>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        control_.emplace(ctl_tx);
        infos_.emplace(std::move(info_tx));
        saves_.emplace(std::move(save_rx));
        events_.emplace(ev_tx);
        front_state::FrontState front(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                                      protos->find("nothing.bldg.json"), std::nullopt, false);
        front.load_save(saves::testing::grown_city(20000, true), true, false);
        front.mark_loaded();
        loop_ = std::thread([front = std::move(front), rx = std::move(ev_rx), save_tx = std::move(save_tx),
                             cancel = cancel_, protos]() mutable {
            asio::io_context io;
            asio::co_spawn(
                io,
                server::server_state_loop(std::move(front), std::move(rx), std::move(save_tx), cancel,
                                          std::make_shared<const server::GameServerConfig>(), protos),
                asio::detached);
            io.run();
        });
        simulation_ =
            std::thread([ctl_rx = std::move(ctl_rx), out_tx = std::move(out_tx), events = ev_tx]() mutable {
                sim::ReachableTiles tiles;
                for (std::int32_t i = 0; i < 4000; ++i)
                    tiles.tile_modes.emplace_back(TilePos{i, -i}, TransitMode::GroundWalk);
                while (auto msg = ctl_rx.recv()) {
                    auto* sub = std::get_if<sim::SimControlMsg::Subscribe>(&msg->value);
                    if (sub == nullptr) continue;
                    auto answer = std::make_shared<const sim::SimOutputMsg>(
                        sim::SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, sub->tile, tiles});
                    (void)out_tx.send(answer);
                    (void)events.send(server::ServerEvent::SimOutput{std::move(answer)});
                }
            });
    }
    ~LoopRig() {
        cancel_.cancel();
        loop_.join();
        // The loop's front state and every player's slots are gone: the simulation's input closes.
        players_.clear();
        control_.reset();
        events_.reset();
        simulation_.join();
    }

    // A newcomer, once it has its world.
    Player& join() {
        auto [tx, rx] = server::make_outbound_channel();
        Player& player = players_.emplace_back(
            Player{Uuid::new_v4(), std::move(rx), std::make_shared<server::SharedSlots>(*control_)});
        events_->must_send(server::ServerEvent::ClientAdded{player.id, {}, std::move(tx)});
        while (auto text = player.inbox.recv()) {
            if ((*text)->starts_with("{\"InitialFront\"")) break;
        }
        return player;
    }
    // GCC 12 at -O2 takes the other alternatives of the event it moves into the channel for
    // uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    void leave(const Player& player) {
        events_->must_send(server::ServerEvent::ClientRemoved{player.id});
    }
#pragma GCC diagnostic pop
    // Sends the player's zone edit number `i` and waits until the player hears its replication.
    void round_trip(Player& player, int i) {
        const std::string expected = zone_replication(i);
        send(player, zone_edit(i));
        while (auto text = player.inbox.recv()) {
            if (**text == expected) break;
        }
    }
    // Sends once the player's texts not yet handled are within its budget, as its receive task does.
    void send(const Player& player, std::string text) {
        while (!player.budget->has_room())
            std::this_thread::yield();
        auto credit = std::make_shared<const server::InboundCredit>(player.budget, text.size());
        events_->must_send(
            server::ServerEvent::ClientMessage{std::move(text), player.slots, std::move(credit), player.id});
    }

private:
    CancellationToken cancel_;
    std::optional<Sender<sim::SimControlMsg>> control_;
    std::optional<Sender<sim::InfoUpdate>> infos_;
    std::optional<Receiver<saves::SaveRequest>> saves_;
    std::optional<server::ServerEventSender> events_;
    std::deque<Player> players_;
    std::thread loop_;
    std::thread simulation_;
};

void BM_JoinsInARow(benchmark::State& state) {
    LoopRig rig;
    LoopRig::Player& editor = rig.join();
    int edits = 0;
    for (auto _ : state) {
        // A change of the world first: the first newcomer's world is built anew.
        state.PauseTiming();
        rig.round_trip(editor, edits++);
        state.ResumeTiming();
        std::vector<const LoopRig::Player*> joined;
        for (int i = 0; i < 20; ++i)
            joined.push_back(&rig.join());
        state.PauseTiming();
        for (const LoopRig::Player* player : joined)
            rig.leave(*player);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JoinsInARow)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};
// The honest round trips of the last run of each row (by its argument), in seconds.
std::map<std::int64_t, Percentiles>& round_trips() {
    static std::map<std::int64_t, Percentiles> value;
    return value;
}

// Arg 0: unloaded; arg 1: beside a player flooding subscription moves.
void BM_HonestEdit(benchmark::State& state) {
    LoopRig rig;
    LoopRig::Player& honest = rig.join();
    LoopRig::Player& other = rig.join();
    LoopRig::Player& flooder = rig.join();
    std::atomic<bool> stop = false;
    std::vector<std::thread> load;
    // The players who do not measure read what they are sent, as their send tasks would.
    for (LoopRig::Player* reader : {&other, &flooder}) {
        load.emplace_back([reader, &stop] {
            while (!stop)
                (void)reader->inbox.recv_for(std::chrono::milliseconds(10));
        });
    }
    if (state.range(0) == 1) {
        load.emplace_back([&] {
            for (int i = 0; !stop; ++i) {
                rig.send(flooder,
                         multiplayer::encode_game_msg_to_server(
                             multiplayer::GameMsgToServer::Control{multiplayer::ControlEventMsg::Subscribe{
                                 sim::SubType::PassengerReachable, TilePos{i % 2, 3}}}));
            }
        });
    }
    std::vector<double> trips;
    int i = 0;
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        rig.round_trip(honest, i++);
        trips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    }
    stop = true;
    for (std::thread& t : load)
        t.join();
    std::ranges::sort(trips);
    if (!trips.empty()) {
        round_trips()[state.range(0)] = Percentiles{trips[trips.size() / 2], trips[trips.size() * 99 / 100]};
    }
}
BENCHMARK(BM_HonestEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    quarvane::keep_freed_heap_for_reuse(); // as the game starts
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    const auto ratio = [&](const char* what, const char* a, const char* b, double target) {
        const double ta = reporter.time(a), tb = reporter.time(b);
        if (ta > 0 && tb > 0) fmt::print("{}: {:.2f} (target <= {:.2f})\n", what, ta / tb, target);
    };
    ratio("fan-out to 2 / one copy", "BM_FanOut/2/real_time", "BM_CopyAnswer", 1.2);
    ratio("fan-out to 64 / one copy", "BM_FanOut/64/real_time", "BM_CopyAnswer", 66);
    ratio("broadcast to 64 / to 1", "BM_Broadcast/64", "BM_Broadcast/1", 2);
    ratio("100,000 zone frames through the loop / codec alone", "BM_ZoneFramesThroughLoop/real_time",
          "BM_ZoneFramesCodec", 3);
    ratio("newcomer's InitialFront / encoding the world", "BM_NewcomerWorld", "BM_EncodeWorld", 1.5);
    ratio("20 newcomers in a row / one newcomer's InitialFront", "BM_JoinsInARow/real_time",
          "BM_NewcomerWorld", 4);
    const auto& trips = round_trips();
    const auto unloaded = trips.find(0);
    const auto flooded = trips.find(1);
    if (unloaded != trips.end() && flooded != trips.end()) {
        fmt::print(
            "honest edit beside a subscription flood / unloaded: p50 {:.2f} (target <= 1.50), p99 {:.2f} "
            "(target <= 3.00); unloaded p50 {:.0f} us, p99 {:.0f} us\n",
            flooded->second.p50 / unloaded->second.p50, flooded->second.p99 / unloaded->second.p99,
            unloaded->second.p50 * 1e6, unloaded->second.p99 * 1e6);
    }
    return 0;
}

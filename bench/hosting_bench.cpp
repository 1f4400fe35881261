// Hosting a game. Two targets, each against a baseline measured in the same run:
// - relaying 100,000 server frames (building placements, as a loading city sends them) into the
//   hosting player's front-state channels through relay_to_host_loop: at most 1.2x decoding the same
//   frames alone;
// - GameControl::disconnect of a hosted game with 8 remote players connected over WebTransport on
//   loopback: at most 2x the same with none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/this_coro.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/control_ui.h"
#include "core/base/async_recv.h"
#include "core/base/channel.h"
#include "core/base/heap_settings.h"
#include "core/game_control/game_control.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/game_msg.h"
#include "core/multiplayer/sim_update.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/online/login_files.h"
#include "core/protos/load_protos.h"
#include "core/server/embedded_server.h"
#include "core/server/game_server_config.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

#include "ratio_reporter.h"

namespace quarvane {
namespace {

// Frame count shared by the frame builder, the relay check and the items-processed figures; main's
// verdict label also writes it out as 100,000, so the two must change together.
constexpr std::size_t kFrames = 100'000;
// Remote players in the second disconnect case; main builds that case's result name from this
// value, so it must match the Arg given to the benchmark.
constexpr int kPlayers = 8;

// Used for setup failures, where no timing would mean anything; std::exit skips the destructors of
// locals but still runs those of statics.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

std::string assets_dir() {
    return std::string(QUARVANE_SOURCE_DIR) + "/assets";
}

// Loaded once per process and shared by the frame builder and the dispatch and relay benchmarks,
// so loading is never charged to a timed loop.
AllProtosRef repository_protos() {
    static const AllProtosRef protos =
        std::make_shared<const AllProtos>(load_protos(assets_dir() + "/buildings", false));
    return protos;
}

// Placements of the repository's prototypes in turn, as the server encodes them.
const std::vector<server::OutboundText>& frames() {
    // Built on first use, which happens before a benchmark's timed loop starts, so encoding
    // 100,000 frames is never measured.
    static const std::vector<server::OutboundText> texts = [] {
        const AllProtosRef protos = repository_protos();
        std::vector<server::OutboundText> out;
        out.reserve(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Prototypes are taken in turn: with 50 prototypes, frame 123 uses prototype 23.
            const BldgProtoRef& proto = protos->protos[i % protos->protos.size()];
            // Tiles fill rows of 300: frame 99,999 lands at x = 99,999 % 300 = 99, y = 99,999 /
            // 300 = 333.
            const sim::SimOutputMsg output{sim::SimOutputMsg::PlaceBuilding{
                proto, TilePos{static_cast<std::int32_t>(i % 300), static_cast<std::int32_t>(i / 300)}, 0,
                true, false}};
            auto update = multiplayer::sim_update_from_output(output);
            if (!update) fail("no update for a placement");
            // Each text is held by a shared pointer, so the relay benchmark can queue the same
            // texts again in every iteration.
            out.push_back(std::make_shared<const std::string>(multiplayer::encode_game_msg_to_client(
                multiplayer::GameMsgToClient{multiplayer::GameMsgToClient::SimUpdate{std::move(*update)}})));
        }
        return out;
    }();
    return texts;
}

// Baseline for the relay target: only decoding, with no channels and no task.
void BM_DecodeFrames(benchmark::State& state) {
    const auto& texts = frames();
    for (auto _ : state) {
        for (const auto& text : texts) {
            auto msg = multiplayer::decode_game_msg_to_client(*text);
            benchmark::DoNotOptimize(msg);
        }
    }
    // Items are frames, so the reported rate is frames per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kFrames));
}
// UseRealTime puts the "/real_time" suffix on the result name that main looks up.
BENCHMARK(BM_DecodeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dispatch alone, without the relay's channel and task: shows which part of the relay's cost is
// its own.
void BM_DispatchFrames(benchmark::State& state) {
    const auto& texts = frames();
    const AllProtosRef protos = repository_protos();
    for (auto _ : state) {
        // Channels are made with the clock stopped so only the dispatch calls are timed.
        state.PauseTiming();
        auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [events_tx, events_rx] = make_channel<front_state::FrontEvent>();
        state.ResumeTiming();
        for (const auto& text : texts)
            multiplayer::dispatch_game_msg_to_client(*text, *protos, output_tx, info_tx, events_tx);
        state.PauseTiming();
        // The outputs are drained with the clock stopped, so reading them back is not charged to
        // the dispatch.
        while (output_rx.try_recv()) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DispatchFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The relay's whole road: each frame taken off the host's channel, decoded, its prototype resolved
// and the output sent on the front state's channel.
void BM_RelayFrames(benchmark::State& state) {
    const auto& texts = frames();
    const AllProtosRef protos = repository_protos();
    // Keeps the count of the last iteration only, which is checked once after the loop.
    std::size_t relayed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // All frames are queued before timing starts, so the timed part is only the relay taking
        // them off the channel.
        auto [frame_tx, frame_rx] = server::make_outbound_channel();
        for (const auto& text : texts)
            frame_tx.must_send(text);
        // Moving the only sender into an optional and resetting it drops it before the relay runs,
        // so the relay's input ends after the last queued frame and io.run can return.
        std::optional<server::OutboundSender> sender(std::move(frame_tx));
        sender.reset();
        auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [events_tx, events_rx] = make_channel<front_state::FrontEvent>();
        // A fresh io_context each iteration; io.run returns once the detached relay task finishes.
        asio::io_context io;
        asio::co_spawn(io,
                       server::relay_to_host_loop(std::move(frame_rx), protos, std::move(output_tx),
                                                  std::move(info_tx), std::move(events_tx)),
                       asio::detached);
        state.ResumeTiming();
        io.run();
        state.PauseTiming();
        // Each placement frame should give one output, so anything short of kFrames means frames
        // were dropped.
        relayed = 0;
        while (output_rx.try_recv())
            ++relayed;
        state.ResumeTiming();
    }
    if (relayed != kFrames) state.SkipWithError("frames were lost on the way");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_RelayFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Teardown of a hosted game.

// The per-user directory, with a chosen name as the cached login.
const std::string& pref_dir() {
    // The directory is made once per process; mkdtemp replaces the trailing XXXXXX in place, which
    // needs the writable buffer that data() gives.
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarvane-hosting-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("no temporary directory");
        online::save_cached_auth(pattern, multiplayer::JwtOrUnauth::Unauthenticated{"Hosty"});
        return pattern;
    }();
    return dir;
}

// A remote player: connects, says hello, reads until the connection ends, and reports once it has
// the world.
asio::awaitable<void> remote_player(std::uint16_t port, std::string name, Sender<bool> ready) {
    auto ex = co_await asio::this_coro::executor;
    net::WtClientConfig config;
    // Port 0 lets the system choose the client's local port.
    config.address = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    auto client = net::WtClient::create(ex, config);
    // Any failed step ends the player quietly; it then never reports, and the host's wait for it
    // fails.
    if (!client) co_return;
    auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
    if (!session) co_return;
    auto stream = co_await session->open_bi();
    if (!stream) co_return;
    net::WtMessageWriter writer(std::move(stream->send));
    // Frames larger than kServerFrameLimit are not accepted by this reader.
    net::WtMessageReader reader(std::move(stream->recv), multiplayer::kServerFrameLimit);
    const std::string hello = multiplayer::write_hello_json(
        multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{multiplayer::GameHelloV1{
            multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)}, std::nullopt}}});
    auto wrote = co_await writer.write_message(hello);
    if (!wrote) co_return;
    bool reported = false;
    // The loop lasts until the connection ends, which keeps the player's task, and so the remote
    // thread, alive until the host goes away.
    for (;;) {
        auto text = co_await reader.read_message();
        if (!text) break;
        // Only the first InitialFront message is reported; the flag keeps later ones from sending
        // again.
        if (!reported && text->starts_with("{\"InitialFront\"")) {
            reported = true;
            (void)ready.send(true);
        }
    }
}

struct HostedGame {
    // ui is declared before game, so it is built first here and destroyed after the game that was
    // started with it.
    explicit HostedGame(int players) : ui(bench_support::make_control_ui()) {
        server::GameServerConfig config;
        config.autosave_name = "bench";
        config.autosave_interval = server::Minutes{10};
        config.allow_unauthenticated_users = true;
        // Port 0 leaves the choice to the server; the port in use is read back from the hosted
        // config after start.
        config.port_number = 0;
        game_control::StartOptions options;
        options.base_path = assets_dir();
        options.pref_dir = pref_dir();
        options.play_sound = [](const char*) {};
        options.mode = game_control::start_mode::Host{server::encode_game_server_config(config)};
        auto started = game_control::GameControl::start(std::move(options), *ui);
        if (!started) fail("start failed: " + started.error());
        game = std::move(*started);
        const std::uint16_t port = game->hosted_config()->port_number;

        // Each player gets a clone of the sender, and the original is dropped so the channel
        // closes once every player's task has ended.
        auto [ready_tx, ready_rx] = make_channel<bool>();
        for (int i = 0; i < players; ++i)
            asio::co_spawn(io, remote_player(port, fmt::format("Player {}", i), ready_tx.clone()),
                           asio::detached);
        std::optional<Sender<bool>> drop(std::move(ready_tx));
        drop.reset();
        // io.run returns only when every player's task has ended, that is, when their connections
        // close.
        remote_thread = std::thread([this] { io.run(); });
        // One ready report is needed per player, each within 60 seconds of the previous one.
        for (int i = 0; i < players; ++i) {
            if (!ready_rx.recv_for(std::chrono::seconds(60))) fail("a remote player did not get the world");
        }
    }
    // The game is reset first because ending it closes the players' connections; joining first
    // would wait on players that are still reading.
    ~HostedGame() {
        game.reset();
        remote_thread.join();
    }

    std::unique_ptr<UiState> ui;
    std::unique_ptr<game_control::GameControl> game;
    asio::io_context io;
    std::thread remote_thread;
};

void BM_DisconnectHostedGame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The whole setup, hosting and connecting every player, is done with the clock stopped;
        // the optional lets teardown also happen outside timing.
        std::optional<HostedGame> hosted(std::in_place, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        // Only the disconnect itself is timed.
        hosted->game->disconnect();
        state.PauseTiming();
        // Destruction joins the remote thread, so it is kept out of the timing.
        hosted.reset();
        state.ResumeTiming();
    }
}
// Iterations are fixed at 8 because each one hosts a whole game; the "/iterations:8/real_time"
// suffix this gives is part of the names main reads.
BENCHMARK(BM_DisconnectHostedGame)
    ->Arg(0)
    ->Arg(kPlayers)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    quarvane::keep_freed_heap_for_reuse(); // as the game starts
    bench_support::RatioReporter reporter;
    // A failed run exits with status 1 and prints no verdicts.
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // A pair with a missing or zero time, for instance one filtered out or skipped with an error,
    // prints nothing; relay 12 ms over decode 10 ms prints 1.20x, met.
    const auto verdict = [&](const char* what, const std::string& measured, const std::string& baseline,
                             double target) {
        const double m = reporter.time(measured);
        const double b = reporter.time(baseline);
        if (m <= 0 || b <= 0) return;
        const double ratio = m / b;
        std::printf("%s: %.2fx (target at most %.1fx): %s\n", what, ratio, target,
                    ratio <= target ? "met" : "MISSED");
    };
    // Printed for information only, to separate the relay's own cost from the dispatch's; no
    // target applies.
    const double dispatch = reporter.time("BM_DispatchFrames/real_time");
    const double relay = reporter.time("BM_RelayFrames/real_time");
    if (dispatch > 0 && relay > 0)
        std::printf("for information, relaying / dispatching without the relay: %.2fx\n", relay / dispatch);
    verdict("relaying 100,000 frames / decoding them alone", "BM_RelayFrames/real_time",
            "BM_DecodeFrames/real_time", 1.2);
    verdict("disconnect of a hosted game, 8 remote players / none",
            fmt::format("BM_DisconnectHostedGame/{}/iterations:8/real_time", quarvane::kPlayers),
            "BM_DisconnectHostedGame/0/iterations:8/real_time", 2.0);
    return 0;
}

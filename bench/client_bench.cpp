// The joining client: its receive loop with the dispatcher against a bare frame reader over the same
// session, both fed by a game server double on loopback; and leaving a game that waits for its
// identity proof against leaving a connected one.
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/base/heap_settings.h"
#include "core/client/client.h"
#include "core/client/connection_task.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "tests/client/client_rig.h"
#include "tests/client/game_server_double.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::client {
namespace {

using namespace std::chrono_literals;

// feed sends this many messages and both readers consume exactly this many, so a mismatch would
// leave a read waiting or messages queued for the next iteration.
constexpr std::size_t kFrames = 10'000;

// Runs one task on the context's thread and waits until it has finished.
template <class Make>
void run_task(asio::io_context& io, Make make) {
    // The completion handler runs on the io thread and hands either success or the task's
    // exception to this thread through the promise.
    std::promise<void> finished;
    asio::co_spawn(io, make(), [&](std::exception_ptr e) {
        if (e) {
            finished.set_exception(e);
        } else {
            finished.set_value();
        }
    });
    // Blocks the calling thread, so run_task must not be called from the io thread: that thread
    // would then wait on a task only it can run.
    finished.get_future().get();
}

// One session to the double, its stream's reader, and the destinations of a joined game.
struct Loop {
    testing::GameServerDouble server;
    asio::io_context io;
    // The guard keeps io.run() from returning while no work is queued. The thread below starts
    // running the context as soon as the members are built, and it relies on io and work being
    // declared before it.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    std::optional<net::WtClient> client;
    std::optional<net::WtSession> session;
    std::optional<net::WtMessageReader> reader;
    std::optional<net::WtMessageWriter> writer;
    // In each pair, first is the sender handed to the receive loop and second is the receiver that
    // drain empties.
    std::pair<Sender<front_state::FrontEvent>, Receiver<front_state::FrontEvent>> events =
        make_channel<front_state::FrontEvent>();
    std::pair<Sender<sim::SimOutputMsg>, Receiver<sim::SimOutputMsg>> outputs =
        make_channel<sim::SimOutputMsg>();
    std::pair<Sender<sim::InfoUpdate>, Receiver<sim::InfoUpdate>> infos = make_channel<sim::InfoUpdate>();
    AllProtosRef protos = testing::test_protos();
    CancellationToken cancel;
    // Stays false if any setup step fails. It becomes true only after the hello is written and the
    // double has seen a non-empty frame.
    bool ready = false;

    Loop() {
        // Setup runs as one coroutine on the io thread. Each failure prints its error and returns
        // early, which leaves ready false.
        run_task(io, [this]() -> asio::awaitable<void> {
            auto made = net::WtClient::create(io.get_executor(), net::WtClientConfig{});
            if (!made) {
                std::fprintf(stderr, "client: %s\n", net::debug_string(made.error()).c_str());
                co_return;
            }
            client.emplace(std::move(*made));
            const std::string url = server.url();
            auto connected = co_await client->connect(url);
            if (!connected) {
                std::fprintf(stderr, "connect: %s\n", net::debug_string(connected.error()).c_str());
                co_return;
            }
            session.emplace(std::move(*connected));
            auto stream = co_await session->open_bi();
            if (!stream) {
                std::fprintf(stderr, "stream: %s\n", net::debug_string(stream.error()).c_str());
                co_return;
            }
            writer.emplace(std::move(stream->send));
            reader.emplace(std::move(stream->recv), multiplayer::kServerFrameLimit);
            const std::string hello = multiplayer::write_hello_json(
                multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{
                    multiplayer::GameHelloV1{testing::unauthenticated(), {}}}});
            auto written = co_await writer->write_message(hello);
            ready = written.has_value();
        });
        ready = ready && server.wait_for_frames([](const auto& f) { return !f.empty(); });
    }

    // What a game server sends most: placements and replicated edits.
    void feed() {
        // Sends 5,000 of each message kind, alternating. The sends come from the benchmark thread
        // while the reads run on the io thread.
        for (std::size_t i = 0; i < kFrames; ++i) {
            server.send(
                i % 2 == 0
                    ? R"({"SimUpdate":{"PlaceBuilding":["industrial/mill.bldg.json",{"x":1,"y":2},3,true,false]}})"
                    : R"({"Replication":{"TreasuryBalanceUpdate":-3}})");
        }
    }
    ~Loop() {
        // The work guard is never released, so stopping the context is what ends run() and lets
        // the join finish.
        io.stop();
        thread.join();
    }

    // Empties what the dispatcher queued, so the channels do not grow across iterations. It is
    // called with timing paused.
    void drain() {
        while (events.second.try_recv()) {
        }
        while (outputs.second.try_recv()) {
        }
        while (infos.second.try_recv()) {
        }
    }
};

Loop& loop() {
    static Loop l;
    return l;
}

void BM_BareReaderLoop(benchmark::State& state) {
    auto& l = loop();
    if (!l.ready) return state.SkipWithError("no session to the double");
    for (auto _ : state) {
        l.feed();
        bool ok = true;
        run_task(l.io, [&]() -> asio::awaitable<void> {
            for (std::size_t i = 0; i < kFrames; ++i) {
                auto frame = co_await l.reader->read_message();
                if (!frame) {
                    ok = false;
                    co_return;
                }
                benchmark::DoNotOptimize(frame->data());
            }
        });
        if (!ok) return state.SkipWithError("a read failed");
    }
}
BENCHMARK(BM_BareReaderLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ReceiveLoopWithDispatch(benchmark::State& state) {
    auto& l = loop();
    if (!l.ready) return state.SkipWithError("no session to the double");
    for (auto _ : state) {
        l.feed();
        run_task(l.io, [&]() -> asio::awaitable<void> {
            co_await client_receive_loop(*l.reader, l.cancel, *l.protos, l.outputs.first, l.infos.first,
                                         l.events.first, kFrames);
        });
        // Draining is left out of the measured time, so the ratio in main compares reading plus
        // dispatch only.
        state.PauseTiming();
        l.drain();
        state.ResumeTiming();
    }
}
// Iterations(10) and UseRealTime add the "/iterations:10/real_time" suffix to the names that main
// looks up.
BENCHMARK(BM_ReceiveLoopWithDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

struct Services {
    online::testing::AccountServiceDouble accounts;
    // Built from accounts, so it must follow accounts in declaration order; login is minted only
    // after both exist.
    online::testing::ScopedEndpoints endpoints{accounts.endpoints()};
    testing::GameServerDouble server;
    std::string login = accounts.mint_login(online::AuthProvider{online::AuthProvider::Itch{5}},
                                            online::UserDisplayInfo{"Ada", online::UserPlatform::Itch, ""});
};

Services& services() {
    static Services s;
    return s;
}

// Time from the cancellation to the joined thread.
double teardown_seconds(testing::ClientRig& rig) {
    const auto started = std::chrono::steady_clock::now();
    rig.cancel.cancel();
    (void)rig.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_TeardownConnected(benchmark::State& state) {
    auto& s = services();
    for (auto _ : state) {
        // The frame count is taken before the rig starts, so the wait below detects this
        // iteration's hello and not an earlier one.
        const std::size_t before = s.server.frames().size();
        auto rig = testing::ClientRig::start(JoinTarget{JoinTarget::Url{s.server.url()}},
                                             testing::unauthenticated());
        if (!s.server.wait_for_frames([&](const auto& f) { return f.size() > before; })) {
            return state.SkipWithError("the hello never came");
        }
        state.SetIterationTime(teardown_seconds(rig));
    }
}
BENCHMARK(BM_TeardownConnected)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_TeardownWaitingForProof(benchmark::State& state) {
    auto& s = services();
    // With hold set, the double keeps MintProof requests waiting. The loop polls every
    // millisecond, for up to 20 seconds, until one is held, and the held request is released only
    // after the teardown is timed.
    online::testing::RouteSwitch hold;
    hold.hold = true;
    s.accounts.set_switch(online::testing::Route::MintProof, hold);
    for (auto _ : state) {
        auto rig = testing::ClientRig::start(JoinTarget{JoinTarget::Url{s.server.url()}},
                                             testing::logged_in(s.login));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (s.accounts.held_count() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        if (s.accounts.held_count() == 0) return state.SkipWithError("the proof request never came");
        state.SetIterationTime(teardown_seconds(rig));
        s.accounts.release_held();
    }
    // Restores the default route switch so later users of the shared services() see proofs minted
    // normally.
    s.accounts.set_switch(online::testing::Route::MintProof, online::testing::RouteSwitch{});
}
BENCHMARK(BM_TeardownWaitingForProof)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
} // namespace quarvane::client

// run_benchmarks returning false ends the program with status 1 before any ratio is printed.
int main(int argc, char** argv) {
    quarvane::keep_freed_heap_for_reuse(); // as the game starts
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    const auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
        const double ta = reporter.time(a), tb = reporter.time(b);
        if (ta > 0 && tb > 0) fmt::print("{}: {:.2f}x (target: {})\n", what, ta / tb, target);
    };
    ratio("receive loop with dispatch against a bare reader loop, 10,000 frames",
          "BM_ReceiveLoopWithDispatch/iterations:10/real_time", "BM_BareReaderLoop/iterations:10/real_time",
          "at most 1.3x");
    ratio("teardown waiting for the identity proof against teardown of a connected game",
          "BM_TeardownWaitingForProof/iterations:20/manual_time",
          "BM_TeardownConnected/iterations:20/manual_time", "at most 2x");
    return 0;
}

// Joining the game endpoint on loopback: one player's join (connect, stream, hello, first frame)
// against 64 players joining at once, measured in the same run. The server runs on a thread of its
// own, as when hosting; a drain thread plays the state loop. Prints p50 and p99 of the joins and the
// ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/wt_message_reader.h"
#include "core/multiplayer/wt_message_writer.h"
#include "core/net/wt_client.h"
#include "core/server/wt_server.h"

namespace {

using namespace quarvane;
using Clock = std::chrono::steady_clock;

constexpr int kCrowd = 64;

// The endpoint on its own thread with a state loop that takes every event and drops it.
class ServerRig {
public:
    ServerRig() {
        server::GameServerConfig config;
        config.port_number = 0;
        config.allow_unauthenticated_users = true;
        auto endpoint = server::bind_game_endpoint(io_.get_executor(), config);
        if (!endpoint) std::abort();
        port_ = endpoint->local_port();
        auto [events_tx, events_rx] = make_channel<server::ServerEvent>();
        auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
        control_rx_.emplace(std::move(control_rx));
        std::thread([rx = std::move(events_rx)]() mutable {
            while (rx.recv()) {
            }
        }).detach();
        asio::co_spawn(io_,
                       server::wt_server_run(
                           std::move(*endpoint), std::move(control_tx), std::move(events_tx),
                           std::make_shared<const server::GameServerConfig>(config), cancel_, std::nullopt),
                       asio::detached);
        std::thread([this] { io_.run(); }).detach();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    CancellationToken cancel_;
    std::optional<Receiver<sim::SimControlMsg>> control_rx_;
    std::uint16_t port_ = 0;
};

// Made once and kept for the whole run: its threads serve every benchmark.
ServerRig& rig() {
    static ServerRig* r = new ServerRig();
    return *r;
}

std::string hello_text() {
    return multiplayer::write_hello_json(multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{
        multiplayer::GameHelloV1{multiplayer::JwtOrUnauth::Unauthenticated{"bench"}, std::nullopt}}});
}

// One join, from the first packet to the first frame heard; the client is kept until `io` ends.
asio::awaitable<void> join(std::uint16_t port, std::vector<double>& seconds, int& failures,
                           std::vector<std::shared_ptr<void>>& keep) {
    const auto start = Clock::now();
    auto client = net::WtClient::create(co_await asio::this_coro::executor, {});
    if (!client) {
        ++failures;
        co_return;
    }
    auto held = std::make_shared<net::WtClient>(std::move(*client));
    keep.push_back(held);
    auto session = co_await held->connect("https://127.0.0.1:" + std::to_string(port) + "/");
    if (!session) {
        ++failures;
        co_return;
    }
    keep.push_back(std::make_shared<net::WtSession>(*session));
    auto stream = co_await session->open_bi();
    if (!stream) {
        ++failures;
        co_return;
    }
    multiplayer::WtMessageWriter writer(std::move(stream->send));
    multiplayer::WtMessageReader reader(std::move(stream->recv), multiplayer::kServerFrameLimit);
    if (!co_await writer.write_message(hello_text()) || !co_await reader.read_message()) {
        ++failures;
        co_return;
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
}

std::vector<double> g_single;
std::vector<double> g_crowd_last; // the time for the whole crowd, per iteration

void joins(benchmark::State& state, int count) {
    const std::uint16_t port = rig().port();
    for (auto _ : state) {
        asio::io_context io;
        std::vector<double> seconds;
        std::vector<std::shared_ptr<void>> keep;
        int failures = 0;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            asio::co_spawn(io, join(port, seconds, failures, keep), asio::detached);
        while (static_cast<int>(seconds.size()) + failures < count)
            io.run_one();
        const double all = std::chrono::duration<double>(Clock::now() - start).count();
        if (failures > 0) state.SkipWithError("a join failed");
        (count == 1 ? g_single : g_crowd_last).push_back(all);
        keep.clear();
        io.run_for(std::chrono::milliseconds(20));
    }
}

void BM_JoinOne(benchmark::State& state) {
    joins(state, 1);
}
void BM_JoinCrowd(benchmark::State& state) {
    joins(state, kCrowd);
}
BENCHMARK(BM_JoinOne)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_JoinCrowd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    if (!g_single.empty()) {
        fmt::print("one join: p50 {:.2f} ms, p99 {:.2f} ms\n", 1e3 * percentile(g_single, 0.5),
                   1e3 * percentile(g_single, 0.99));
    }
    if (!g_crowd_last.empty()) {
        fmt::print("{} joins at once, all admitted: p50 {:.2f} ms, p99 {:.2f} ms\n", kCrowd,
                   1e3 * percentile(g_crowd_last, 0.5), 1e3 * percentile(g_crowd_last, 0.99));
    }
    const double one = reporter.time("BM_JoinOne/iterations:40/real_time");
    const double crowd = reporter.time("BM_JoinCrowd/iterations:5/real_time");
    if (one > 0 && crowd > 0) {
        fmt::print("{} joins at once / one join: {:.2f}x (target: within 3x)\n", kCrowd, crowd / one);
    }
    return 0;
}

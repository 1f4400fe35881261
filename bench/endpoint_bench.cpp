// The game endpoint on loopback, each row against a baseline of the same run:
// - silent connections pouring into streams: 30 connections that never say hello, each opening
//   eight more streams and writing 4 MiB into each; what the server holds unread, the process's
//   resident memory (the clients' included) before, during and after them, and an honest join
//   beside them;
// - joins: one player's join (connect, stream, hello, first frame) against 64 players joining at once;
// - edits: an edit's round trip through the real state loop and simulation (a Control frame sent, its
//   Replication heard by the sender) against a plain frame echo over the same transport;
// - hostile peers: the honest player's edit round trip beside a player that never reads and one that
//   floods frames, against its unloaded value, with the server's resident memory;
// - a silent crowd: one honest join while 1,000 connections from 250 other loopback addresses (four
//   from each) never send their hello, against an unloaded join;
// - a hostile swarm: the honest player's edit round trip beside 64 hostile clients (16 silent, 16
//   looping on garbage hellos, 16 joined players flooding undecodable frames and chat lines, 16
//   joined players that never read), against its unloaded value on the same server;
// - a join storm: the same 64 hostile clients all arriving at once, the honest player's edit round
//   trip over the storm's first ten seconds against its unloaded value;
// - joins beside a Retry-answering flood: 300 handshakes a second from 20 addresses that answer
//   every Retry and never finish, 31 honest joins beside them against unloaded joins;
// - idle networking: the CPU time of the server's network thread with 8 idle joined players and the
//   simulation paused, per second of wall time.
// Servers run on threads of their own, as when hosting. p50 and p99 are printed for every row.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include "bench/ratio_reporter.h"
#include "core/base/heap_settings.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/game_msg.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/server/game_server.h"
#include "core/server/wt_server.h"
#include "tests/net/half_open.h"
#include "tests/net/loopback_server.h"

namespace {

using namespace quarvane;
using Clock = std::chrono::steady_clock;

constexpr int kCrowd = 64;
constexpr int kSilent = 1000;
constexpr int kSilentAddresses = 250;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void print_spread(const std::string& what, const std::vector<double>& seconds) {
    if (seconds.empty()) return;
    fmt::print("{}: p50 {:.2f} ms, p99 {:.2f} ms ({} samples)\n", what, 1e3 * percentile(seconds, 0.5),
               1e3 * percentile(seconds, 0.99), seconds.size());
}

std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// An io_context on a thread of its own, kept busy until the process ends.
class RuntimeThread {
public:
    RuntimeThread() : thread_([this] { io_.run(); }) {}
    asio::any_io_executor executor() { return io_.get_executor(); }
    // Runs `f` on the thread and waits for its result.
    template <class F>
    auto call(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io_, [&task] { task(); });
        return result.get();
    }
    // The CPU seconds the thread has used.
    double cpu_seconds() {
        clockid_t clock{};
        if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::thread thread_;
};

std::string hello_text(std::string name) {
    return multiplayer::write_hello_json(multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{
        multiplayer::GameHelloV1{multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)}, std::nullopt}}});
}

// The endpoint with a state loop that takes every event and drops it: the join rows.
class DrainRig {
public:
    DrainRig() {
        server::GameServerConfig config;
        config.port_number = 0;
        config.allow_unauthenticated_users = true;
        auto endpoint = server::bind_game_endpoint(runtime_.executor(), config);
        if (!endpoint) std::abort();
        port_ = endpoint->local_port();
        server_.emplace(*endpoint);
        auto [events_tx, events_rx] = make_channel<server::ServerEvent>();
        auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
        control_rx_.emplace(std::move(control_rx));
        std::thread([rx = std::move(events_rx)]() mutable {
            while (rx.recv()) {
            }
        }).detach();
        asio::co_spawn(runtime_.executor(),
                       server::wt_server_run(
                           std::move(*endpoint), std::move(control_tx), std::move(events_tx),
                           std::make_shared<const server::GameServerConfig>(config), cancel_, std::nullopt),
                       asio::detached);
    }
    std::uint16_t port() const { return port_; }
    // The endpoint's load, read on its own thread.
    net::ServerLoad load() {
        return runtime_.call([this] { return server_->load(); });
    }

private:
    RuntimeThread runtime_;
    CancellationToken cancel_;
    std::optional<Receiver<sim::SimControlMsg>> control_rx_;
    std::optional<net::WtServer> server_;
    std::uint16_t port_ = 0;
};

// A hosted game: the real simulation, front state and state loop, and the endpoint on its runtime.
class GameRig {
public:
    GameRig() {
        server::GameServerConfig config;
        config.port_number = 0;
        config.allow_unauthenticated_users = true;
        config.content_path = (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string();
        auto shared = std::make_shared<const server::GameServerConfig>(config);
        auto [events_tx, events_rx] = make_channel<server::ServerEvent>();
        auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        save_rx_.emplace(std::move(save_rx));
        auto endpoint = server::bind_game_endpoint(runtime_.executor(), config);
        if (!endpoint) std::abort();
        port_ = endpoint->local_port();
        started_.emplace(server::start_game_server(shared, events_tx, std::move(events_rx), control_tx,
                                                   std::move(control_rx), std::nullopt, std::move(save_tx),
                                                   cancel_));
        asio::co_spawn(runtime_.executor(),
                       server::wt_server_run(std::move(*endpoint), std::move(control_tx),
                                             std::move(events_tx), shared, cancel_, std::nullopt),
                       asio::detached);
    }
    std::uint16_t port() const { return port_; }
    // The CPU seconds the endpoint's thread has used.
    double network_cpu_seconds() { return runtime_.cpu_seconds(); }

private:
    RuntimeThread runtime_;
    CancellationToken cancel_;
    std::optional<Receiver<saves::SaveRequest>> save_rx_;
    std::optional<server::StartedGameServer> started_;
    std::uint16_t port_ = 0;
};

// Made once and kept for the whole run: their threads serve every benchmark.
DrainRig& drain_rig() {
    static DrainRig* r = new DrainRig();
    return *r;
}
GameRig& game_rig() {
    static GameRig* r = new GameRig();
    return *r;
}
std::unique_ptr<net::testing::LoopbackServerThread>& echo_rig() {
    static auto* r = new std::unique_ptr<net::testing::LoopbackServerThread>(
        net::testing::LoopbackServerThread::start(net::testing::echo_first_stream).value());
    return *r;
}

// One client connection and the frame ends of its stream.
struct Connection {
    std::shared_ptr<net::WtClient> client;
    std::optional<net::WtSession> session;
    std::optional<net::WtMessageWriter> writer;
    std::optional<net::WtMessageReader> reader;
};

// Connects from `from`, opens the stream and, when `hello` holds one, sends it and waits for the
// first frame.
asio::awaitable<std::optional<Connection>> open_connection(std::uint16_t port, std::string from,
                                                           std::optional<std::string> hello) {
    net::WtClientConfig config;
    config.address = asio::ip::udp::endpoint(asio::ip::make_address(from), 0);
    auto client = net::WtClient::create(co_await asio::this_coro::executor, config);
    if (!client) co_return std::nullopt;
    Connection c;
    c.client = std::make_shared<net::WtClient>(std::move(*client));
    auto session = co_await c.client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
    if (!session) co_return std::nullopt;
    auto stream = co_await session->open_bi();
    if (!stream) co_return std::nullopt;
    c.session.emplace(std::move(*session));
    c.writer.emplace(std::move(stream->send));
    c.reader.emplace(std::move(stream->recv), multiplayer::kServerFrameLimit);
    if (hello) {
        if (!co_await c.writer->write_message(*hello)) co_return std::nullopt;
        if (!co_await c.reader->read_message()) co_return std::nullopt;
    }
    co_return c;
}

// Runs `task` to its end on `io`; false when it took longer than `limit`.
template <class T>
std::optional<T> run_to_end(asio::io_context& io, asio::awaitable<T> task,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::optional<T> result;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr, T value) {
        result = std::move(value);
        done = true;
    });
    const auto deadline = Clock::now() + limit;
    while (!done && Clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(10));
        if (io.stopped()) io.restart();
    }
    return done ? std::move(result) : std::nullopt;
}

// ---- Silent connections pouring into streams ----
// First of the rows, so that its resident memory is not that of the other rows' clients, which run
// until the process ends.

constexpr int kPouring = 30;
constexpr int kPouredStreams = 8;
constexpr std::size_t kPouredBytes = std::size_t{4} << 20;
struct PourFigures {
    std::size_t rss_before = 0;
    std::size_t rss_peak = 0;
    std::size_t rss_after = 0;
    std::size_t unread_peak = 0;
    int answered = 0;
    int closed = 0;
    std::optional<double> honest_join; // seconds, beside them
};
std::optional<PourFigures> g_pour;

// Opens one more stream and writes `payload` into it, as far as the server lets it.
asio::awaitable<void> pour_into_new_stream(net::WtSession session,
                                           std::shared_ptr<const std::vector<std::uint8_t>> payload) {
    auto stream = co_await session.open_bi();
    if (stream) (void)co_await stream->send.write_all(*payload);
}

// One of them: connects from `from` and, never saying hello, pours into kPouredStreams more streams
// until the server closes it.
asio::awaitable<void> silent_pourer(std::uint16_t port, std::string from,
                                    std::shared_ptr<const std::vector<std::uint8_t>> payload,
                                    std::shared_ptr<std::atomic<int>> answered,
                                    std::shared_ptr<std::atomic<int>> closed,
                                    std::shared_ptr<std::vector<std::shared_ptr<Connection>>> kept) {
    auto c = co_await open_connection(port, std::move(from), std::nullopt);
    if (!c) co_return;
    auto shared = std::make_shared<Connection>(std::move(*c));
    kept->push_back(shared);
    ++*answered;
    auto ex = co_await asio::this_coro::executor;
    for (int s = 0; s < kPouredStreams; ++s)
        asio::co_spawn(ex, pour_into_new_stream(*shared->session, payload), asio::detached);
    co_await shared->session->closed();
    ++*closed;
}

void BM_SilentConnectionsPouringIntoStreams(benchmark::State& state) {
    static DrainRig* rig = new DrainRig();
    const std::uint16_t port = rig->port();
    for (auto _ : state) {
        PourFigures figures;
        figures.rss_before = resident_bytes();
        auto clients = std::make_unique<RuntimeThread>();
        auto payload = std::make_shared<const std::vector<std::uint8_t>>(kPouredBytes, 0x78);
        auto answered = std::make_shared<std::atomic<int>>(0);
        auto closed = std::make_shared<std::atomic<int>>(0);
        auto kept = std::make_shared<std::vector<std::shared_ptr<Connection>>>();
        for (int i = 0; i < kPouring; ++i) {
            asio::co_spawn(
                clients->executor(),
                silent_pourer(port, fmt::format("127.10.0.{}", 1 + i), payload, answered, closed, kept),
                asio::detached);
        }
        // While they pour, and until the server closes them at their admission deadline.
        const auto start = Clock::now();
        bool joined = false;
        while (closed->load() < kPouring && Clock::now() - start < std::chrono::seconds(30)) {
            figures.rss_peak = std::max(figures.rss_peak, resident_bytes());
            figures.unread_peak = std::max(figures.unread_peak, rig->load().unread_bytes);
            if (!joined && answered->load() == kPouring && Clock::now() - start > std::chrono::seconds(2)) {
                asio::io_context io;
                const auto join_start = Clock::now();
                auto c = run_to_end(io, open_connection(port, "127.0.0.1", hello_text("honest")));
                if (c && *c) figures.honest_join = seconds_since(join_start);
                joined = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        figures.answered = answered->load();
        figures.closed = closed->load();
        // The clients go too, and whatever the process held for the connections with them.
        clients->call([kept] { kept->clear(); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        figures.rss_after = resident_bytes();
        g_pour = figures;
        static std::vector<std::unique_ptr<RuntimeThread>> left; // their threads run until the process ends
        left.push_back(std::move(clients));
    }
}
BENCHMARK(BM_SilentConnectionsPouringIntoStreams)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- Joins ----

asio::awaitable<void> join(std::uint16_t port, std::vector<double>& seconds, int& failures,
                           std::vector<std::shared_ptr<void>>& keep) {
    const auto start = Clock::now();
    auto c = co_await open_connection(port, "127.0.0.1", hello_text("bench"));
    if (!c) {
        ++failures;
        co_return;
    }
    keep.push_back(std::make_shared<Connection>(std::move(*c)));
    seconds.push_back(seconds_since(start));
}

std::vector<double> g_single;
std::vector<double> g_crowd_all; // the time for the whole crowd, per iteration

void joins(benchmark::State& state, int count) {
    const std::uint16_t port = drain_rig().port();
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
        const double all = seconds_since(start);
        if (failures > 0) state.SkipWithError("a join failed");
        (count == 1 ? g_single : g_crowd_all).push_back(all);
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

// ---- Edits ----

std::string edit_text(int i) {
    using multiplayer::ControlEventMsg;
    const TilePos tile{static_cast<std::int32_t>(i % 32), static_cast<std::int32_t>((i / 32) % 32)};
    const ZoneType zone = static_cast<ZoneType>(i % 3);
    return multiplayer::encode_game_msg_to_server(
        multiplayer::GameMsgToServer::Control{ControlEventMsg{ControlEventMsg::ZoneChange{tile, zone}}});
}

// Sends one edit and reads until its replication comes back; the seconds it took, or nothing.
asio::awaitable<std::optional<double>> edit_round_trip(Connection& c, int i) {
    const std::string text = edit_text(i);
    const auto start = Clock::now();
    if (!co_await c.writer->write_message(text)) co_return std::nullopt;
    for (;;) {
        auto frame = co_await c.reader->read_message();
        if (!frame) co_return std::nullopt;
        if (frame->starts_with("{\"Replication\":{\"ZoneChange\"")) co_return seconds_since(start);
    }
}

asio::awaitable<std::optional<double>> echo_round_trip(Connection& c, int i) {
    const std::string text = edit_text(i); // a frame of the edit's size
    const auto start = Clock::now();
    if (!co_await c.writer->write_message(text)) co_return std::nullopt;
    auto frame = co_await c.reader->read_message();
    if (!frame || *frame != text) co_return std::nullopt;
    co_return seconds_since(start);
}

// The honest player: its own client thread's io_context and its connection to the game.
struct HonestPlayer {
    asio::io_context io;
    std::optional<Connection> connection;
};
// An honest player joined to the game on `port`, kept for the program's life.
HonestPlayer* join_honest(std::uint16_t port) {
    auto* player = new HonestPlayer();
    auto c = run_to_end(player->io, open_connection(port, "127.0.0.1", hello_text("honest")));
    if (!c || !*c) std::abort();
    player->connection = std::move(**c);
    return player;
}
HonestPlayer& honest() {
    static HonestPlayer* p = join_honest(game_rig().port());
    return *p;
}

// Rows of many clients need a socket each: the soft limit of open files goes up to the hard one.
void raise_open_file_limit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

std::vector<double> g_echo;
std::vector<double> g_edit;
std::vector<double> g_edit_loaded;

void edits(benchmark::State& state, std::vector<double>& samples) {
    HonestPlayer& player = honest();
    int i = static_cast<int>(samples.size());
    for (auto _ : state) {
        auto took = run_to_end(player.io, edit_round_trip(*player.connection, i++));
        if (!took || !*took) {
            state.SkipWithError("an edit's replication did not come back");
            return;
        }
        samples.push_back(**took);
    }
}

void BM_FrameEcho(benchmark::State& state) {
    asio::io_context io;
    auto c = run_to_end(io, open_connection(echo_rig()->port(), "127.0.0.1", std::nullopt));
    if (!c || !*c) {
        state.SkipWithError("no echo connection");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        auto took = run_to_end(io, echo_round_trip(**c, i++));
        if (!took || !*took) {
            state.SkipWithError("the echo did not come back");
            return;
        }
        g_echo.push_back(**took);
    }
}
void BM_EditRoundTrip(benchmark::State& state) {
    edits(state, g_edit);
}
BENCHMARK(BM_FrameEcho)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_EditRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// ---- Hostile peers beside the honest player ----

std::size_t g_idle_rss = 0;
std::size_t g_loaded_rss = 0;
std::atomic<long> g_flood_frames{0};

// A player that has joined and then never reads again, and one that sends frames as fast as its
// stream takes them (reading what it is sent, so that only its flood is hostile). They run on a
// client thread of their own from other loopback addresses.
class HostilePlayers {
public:
    explicit HostilePlayers(std::uint16_t port) {
        asio::co_spawn(runtime_.executor(), stalled(port), asio::detached);
        asio::co_spawn(runtime_.executor(), flood(port), asio::detached);
    }

private:
    asio::awaitable<void> stalled(std::uint16_t port) {
        auto c = co_await open_connection(port, "127.0.0.2", hello_text("stalled"));
        if (!c) co_return;
        kept_.push_back(std::make_shared<Connection>(std::move(*c)));
    }
    asio::awaitable<void> flood(std::uint16_t port) {
        auto c = co_await open_connection(port, "127.0.0.3", hello_text("flood"));
        if (!c) co_return;
        auto shared = std::make_shared<Connection>(std::move(*c));
        kept_.push_back(shared);
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [shared]() -> asio::awaitable<void> {
                while (co_await shared->reader->read_message()) {
                }
            },
            asio::detached);
        const std::string pulse = "\"KeepAlivePulse\"";
        while (co_await shared->writer->write_message(pulse))
            ++g_flood_frames;
    }

    RuntimeThread runtime_;
    std::vector<std::shared_ptr<Connection>> kept_;
};

void BM_EditRoundTripBesideHostilePeers(benchmark::State& state) {
    honest();
    if (g_idle_rss == 0) {
        g_idle_rss = resident_bytes();
        static HostilePlayers* hostile = new HostilePlayers(game_rig().port());
        (void)hostile;
        // Let the flood get going and the stalled player's queue begin to grow.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    edits(state, g_edit_loaded);
    g_loaded_rss = std::max(g_loaded_rss, resident_bytes());
}
BENCHMARK(BM_EditRoundTripBesideHostilePeers)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// ---- A silent crowd ----

std::vector<double> g_join_unloaded;
constexpr int kJoinsBesideSilent = 10;
std::vector<double> g_join_beside_silent;
int g_silent_admitted = 0;
int g_silent_open = 0; // the crowd's connections still open when the honest join ended

void BM_JoinBesideSilentCrowd(benchmark::State& state) {
    raise_open_file_limit();

    static DrainRig* rig = new DrainRig(); // a fresh endpoint, so that the crowd leaves the others alone
    const std::uint16_t port = rig->port();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kJoinsBesideSilent; ++i) {
            asio::io_context io;
            const auto start = Clock::now();
            auto c = run_to_end(io, open_connection(port, "127.0.0.1", hello_text("unloaded")));
            if (c && *c) g_join_unloaded.push_back(seconds_since(start));
        }
        // The crowd connects from 127.0.0.2 to 127.0.0.251 on a thread of its own and never sends a
        // hello; each connection counts itself closed when the server closes it at its deadline.
        auto crowd_thread = std::make_shared<RuntimeThread>();
        auto answered = std::make_shared<std::atomic<int>>(0);
        auto closed = std::make_shared<std::atomic<int>>(0);
        auto kept = std::make_shared<std::vector<std::shared_ptr<Connection>>>();
        for (int i = 0; i < kSilent; ++i) {
            const std::string from = fmt::format("127.0.0.{}", 2 + i % kSilentAddresses);
            asio::co_spawn(
                crowd_thread->executor(),
                [port, from, answered, closed, kept]() -> asio::awaitable<void> {
                    auto c = co_await open_connection(port, from, std::nullopt);
                    if (!c) co_return;
                    ++*answered;
                    auto shared = std::make_shared<Connection>(std::move(*c));
                    kept->push_back(shared);
                    co_await shared->session->closed();
                    ++*closed;
                },
                asio::detached);
        }
        // Until the whole crowd is connected and waiting, or no more of it gets in.
        const auto waited = Clock::now();
        while (answered->load() < kSilent && Clock::now() - waited < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state.ResumeTiming();

        // Honest joins one after another, each kept, while the crowd waits for its deadline.
        asio::io_context io;
        std::vector<Connection> honest;
        for (int i = 0; i < kJoinsBesideSilent; ++i) {
            const auto start = Clock::now();
            auto c = run_to_end(io, open_connection(port, "127.0.0.1", hello_text("honest")),
                                std::chrono::seconds(40));
            g_join_beside_silent.push_back(seconds_since(start));
            if (c && *c) {
                ++g_silent_admitted;
                honest.push_back(std::move(**c));
            }
        }
        g_silent_open = answered->load() - closed->load();
        state.PauseTiming();
        fmt::print("silent crowd: {} of {} connections answered before the honest joins, {} still open after "
                   "them\n",
                   answered->load(), kSilent, g_silent_open);
        state.ResumeTiming();
        // The crowd's thread and connections are left to the process's end.
        static std::vector<std::shared_ptr<void>> leaked;
        leaked.push_back(crowd_thread);
        leaked.push_back(kept);
    }
}
BENCHMARK(BM_JoinBesideSilentCrowd)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- A hostile swarm beside the honest player ----

constexpr int kSwarmEach = 16;
constexpr int kSwarmEdits = 300;
std::vector<double> g_swarm_unloaded;
std::vector<double> g_swarm_loaded;
std::atomic<long> g_swarm_frames{0};
std::atomic<long> g_swarm_hellos{0};
double g_swarm_network_cpu = 0; // CPU seconds per second of the server's network thread, loaded

// 64 hostile clients on a client thread of their own, each group from loopback addresses of its own.
class HostileSwarm {
public:
    explicit HostileSwarm(std::uint16_t port) : port_(port) {}

    // Joins the flooders and the non-readers, then starts the silent and the garbage-hello groups
    // (which hold the admission places, so they come last). False when a join failed.
    bool start() {
        launch_players();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (joined_.load() < 2 * kSwarmEach && failed_.load() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (joined_.load() < 2 * kSwarmEach) return false;
        launch_crowd();
        return true;
    }
    // All 64 at once, without waiting for any of them.
    void storm() {
        launch_players();
        launch_crowd();
    }

private:
    void launch_players() {
        for (int i = 0; i < kSwarmEach; ++i) {
            asio::co_spawn(runtime_.executor(), flooder(i), asio::detached);
            asio::co_spawn(runtime_.executor(), non_reader(i), asio::detached);
        }
    }
    void launch_crowd() {
        for (int i = 0; i < kSwarmEach; ++i) {
            asio::co_spawn(runtime_.executor(), silent(i), asio::detached);
            asio::co_spawn(runtime_.executor(), garbage_hellos(i), asio::detached);
        }
    }

    asio::awaitable<void> flooder(int i) {
        auto c = co_await open_connection(port_, fmt::format("127.4.0.{}", 1 + i), hello_text("flooder"));
        if (!c) {
            ++failed_;
            co_return;
        }
        auto shared = std::make_shared<Connection>(std::move(*c));
        kept_.push_back(shared);
        ++joined_;
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [shared]() -> asio::awaitable<void> {
                while (co_await shared->reader->read_message()) {
                }
            },
            asio::detached);
        // An undecodable frame of 900 KiB, then a chat line of 60 KiB, over and over.
        const std::string garbage = "{\"Meta\":{\"ChatMsg\":\"" + std::string(900 * 1024, 'g');
        const std::string chat = multiplayer::encode_game_msg_to_server(multiplayer::GameMsgToServer::Meta{
            multiplayer::MetaToServer::ChatMsg{std::string(60 * 1024, 'c')}});
        for (;;) {
            if (!co_await shared->writer->write_message(garbage)) co_return;
            if (!co_await shared->writer->write_message(chat)) co_return;
            g_swarm_frames += 2;
        }
    }
    asio::awaitable<void> non_reader(int i) {
        auto c = co_await open_connection(port_, fmt::format("127.5.0.{}", 1 + i), hello_text("stalled"));
        if (!c) {
            ++failed_;
            co_return;
        }
        kept_.push_back(std::make_shared<Connection>(std::move(*c)));
        ++joined_;
    }
    asio::awaitable<void> silent(int i) {
        auto c = co_await open_connection(port_, fmt::format("127.6.0.{}", 1 + i), std::nullopt);
        if (c) kept_.push_back(std::make_shared<Connection>(std::move(*c)));
    }
    asio::awaitable<void> garbage_hellos(int i) {
        const std::string from = fmt::format("127.7.0.{}", 1 + i);
        for (;;) {
            auto c = co_await open_connection(port_, from, std::nullopt);
            if (!c) continue;
            if (co_await c->writer->write_message("{\"V1\":garbage")) {
                while (co_await c->reader->read_message()) {
                }
            }
            ++g_swarm_hellos;
        }
    }

    std::uint16_t port_;
    RuntimeThread runtime_;
    std::vector<std::shared_ptr<Connection>> kept_;
    std::atomic<int> joined_{0};
    std::atomic<int> failed_{0};
};

void BM_EditRoundTripBesideHostileSwarm(benchmark::State& state) {
    // A server of its own, so that the other rows' hostile players stay out of it.
    static GameRig* rig = new GameRig();
    static HonestPlayer* player = join_honest(rig->port());
    raise_open_file_limit();
    auto measure = [&](std::vector<double>& samples) {
        for (int i = 0; i < kSwarmEdits; ++i) {
            auto took = run_to_end(player->io, edit_round_trip(*player->connection, i));
            if (!took || !*took) return false;
            samples.push_back(**took);
        }
        return true;
    };
    for (auto _ : state) {
        if (!measure(g_swarm_unloaded)) {
            state.SkipWithError("an unloaded edit's replication did not come back");
            return;
        }
        static HostileSwarm* swarm = new HostileSwarm(rig->port());
        if (!swarm->start()) {
            state.SkipWithError("the swarm's players could not join");
            return;
        }
        // Let the floods get going and the non-readers' queues grow.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = rig->network_cpu_seconds();
        const auto start = Clock::now();
        if (!measure(g_swarm_loaded)) {
            state.SkipWithError("an edit's replication did not come back beside the swarm");
            return;
        }
        g_swarm_network_cpu = (rig->network_cpu_seconds() - cpu) / seconds_since(start);
    }
}
BENCHMARK(BM_EditRoundTripBesideHostileSwarm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- A join storm beside the honest player ----

constexpr auto kStormWindow = std::chrono::seconds(10);
std::vector<double> g_storm_unloaded;
std::vector<double> g_storm_loaded;
double g_storm_network_cpu = 0;

void BM_EditRoundTripDuringJoinStorm(benchmark::State& state) {
    // A server of its own, and a storm of its own, so that the swarm row's clients stay out of it.
    static GameRig* rig = new GameRig();
    static HonestPlayer* player = join_honest(rig->port());
    raise_open_file_limit();
    for (auto _ : state) {
        for (int i = 0; i < kSwarmEdits; ++i) {
            auto took = run_to_end(player->io, edit_round_trip(*player->connection, i));
            if (!took || !*took) {
                state.SkipWithError("an unloaded edit's replication did not come back");
                return;
            }
            g_storm_unloaded.push_back(**took);
        }
        static HostileSwarm* swarm = new HostileSwarm(rig->port());
        const double cpu = rig->network_cpu_seconds();
        swarm->storm();
        // Edit after edit from the storm's first moment to the end of its window.
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < kStormWindow; ++i) {
            auto took = run_to_end(player->io, edit_round_trip(*player->connection, i));
            if (!took || !*took) {
                state.SkipWithError("an edit's replication did not come back during the storm");
                return;
            }
            g_storm_loaded.push_back(**took);
        }
        g_storm_network_cpu = (rig->network_cpu_seconds() - cpu) / seconds_since(start);
    }
}
BENCHMARK(BM_EditRoundTripDuringJoinStorm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- Joins beside a Retry-answering flood ----

constexpr int kFloodAddresses = 20;
constexpr int kFloodPerSecond = 300;
constexpr int kJoinsBesideFlood = 31;
std::vector<double> g_join_before_flood;
std::vector<double> g_join_beside_flood;

// Half-open handshakes at kFloodPerSecond, spread over kFloodAddresses addresses, each answering its
// Retry; on a thread of its own until the process ends.
class RetryFlood {
public:
    explicit RetryFlood(std::uint16_t port) {
        const asio::ip::udp::endpoint target(asio::ip::address_v4::loopback(), port);
        for (int i = 0; i < kFloodAddresses; ++i) {
            floods_.push_back(std::make_shared<net::testing::HalfOpenFlood>(
                runtime_.executor(), asio::ip::make_address_v4(fmt::format("127.11.0.{}", 1 + i)), target,
                true));
            asio::co_spawn(runtime_.executor(), floods_.back()->answer_retries(), asio::detached);
        }
        asio::co_spawn(runtime_.executor(), pace(), asio::detached);
    }

private:
    asio::awaitable<void> pace() {
        asio::steady_timer tick(co_await asio::this_coro::executor);
        constexpr auto kTick = std::chrono::milliseconds(100);
        constexpr int kPerTick = kFloodPerSecond / 10;
        for (std::size_t turn = 0;; ++turn) {
            for (int i = 0; i < kPerTick; ++i)
                floods_[(turn * kPerTick + static_cast<std::size_t>(i)) % floods_.size()]->send(1);
            tick.expires_after(kTick);
            co_await tick.async_wait(asio::use_awaitable);
        }
    }

    RuntimeThread runtime_;
    std::vector<std::shared_ptr<net::testing::HalfOpenFlood>> floods_;
};

void BM_JoinBesideRetryAnsweringFlood(benchmark::State& state) {
    static DrainRig* rig = new DrainRig();
    const std::uint16_t port = rig->port();
    const auto joins = [&](std::vector<double>& seconds) {
        for (int i = 0; i < kJoinsBesideFlood; ++i) {
            asio::io_context io;
            const auto start = Clock::now();
            auto c = run_to_end(io, open_connection(port, "127.0.0.1", hello_text("honest")),
                                std::chrono::seconds(40));
            seconds.push_back(c && *c ? seconds_since(start) : 40.0);
        }
    };
    for (auto _ : state) {
        joins(g_join_before_flood);
        static RetryFlood* flood = new RetryFlood(port);
        (void)flood;
        // Past the handshake timeout, so that a server that kept every half-open handshake would be full.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        joins(g_join_beside_flood);
        const net::ServerLoad load = rig->load();
        fmt::print("retry-answering flood: {} handshakes in progress at the end\n", load.handshaking);
    }
}
BENCHMARK(BM_JoinBesideRetryAnsweringFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- Idle networking ----

constexpr int kIdlePlayers = 8;
std::optional<double> g_idle_network_cpu; // CPU seconds per second

void BM_IdleNetworkingCpu(benchmark::State& state) {
    static GameRig* rig = new GameRig();
    // The players read what they are sent (the keep-alive pulses), on a client thread of their own.
    static RuntimeThread* clients = new RuntimeThread();
    static auto* kept = new std::vector<std::shared_ptr<Connection>>();
    static std::atomic<int> joined{0};
    for (int i = 0; i < kIdlePlayers; ++i) {
        asio::co_spawn(
            clients->executor(),
            [i]() -> asio::awaitable<void> {
                auto c = co_await open_connection(rig->port(), fmt::format("127.8.0.{}", 1 + i),
                                                  hello_text("idle"));
                if (!c) co_return;
                auto shared = std::make_shared<Connection>(std::move(*c));
                kept->push_back(shared);
                ++joined;
                while (co_await shared->reader->read_message()) {
                }
            },
            asio::detached);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (joined.load() < kIdlePlayers && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (joined.load() < kIdlePlayers) {
        state.SkipWithError("the idle players could not join");
        return;
    }
    // The joins' own traffic is over before the measure starts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        const double cpu = rig->network_cpu_seconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        g_idle_network_cpu = (rig->network_cpu_seconds() - cpu) / seconds_since(start);
    }
}
BENCHMARK(BM_IdleNetworkingCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    quarvane::keep_freed_heap_for_reuse(); // as the game starts
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;

    print_spread("one join", g_single);
    print_spread(fmt::format("{} joins at once, all admitted", kCrowd), g_crowd_all);
    const double one = reporter.time("BM_JoinOne/iterations:40/real_time");
    const double crowd = reporter.time("BM_JoinCrowd/iterations:5/real_time");
    if (one > 0 && crowd > 0)
        fmt::print("{} joins at once / one join: {:.2f}x (target: within 3x)\n", kCrowd, crowd / one);

    print_spread("frame echo", g_echo);
    print_spread("edit round trip", g_edit);
    if (!g_echo.empty() && !g_edit.empty()) {
        fmt::print("edit round trip / frame echo: p50 {:.2f}x, p99 {:.2f}x (target: within 2x)\n",
                   percentile(g_edit, 0.5) / percentile(g_echo, 0.5),
                   percentile(g_edit, 0.99) / percentile(g_echo, 0.99));
    }

    print_spread("edit round trip beside a stalled and a flooding player", g_edit_loaded);
    if (!g_edit.empty() && !g_edit_loaded.empty()) {
        fmt::print(
            "loaded / unloaded edit round trip: p99 {:.2f}x (target: within 1.5x); {} frames flooded\n",
            percentile(g_edit_loaded, 0.99) / percentile(g_edit, 0.99), g_flood_frames.load());
    }
    if (g_idle_rss > 0) {
        const std::size_t allowed = g_idle_rss + server::kOutboundBudgetBytes + server::kInboundBudgetBytes;
        fmt::print(
            "resident memory: idle {:.1f} MiB, loaded {:.1f} MiB, idle plus the two budgets {:.1f} MiB "
            "({})\n",
            g_idle_rss / 1048576.0, g_loaded_rss / 1048576.0, allowed / 1048576.0,
            g_loaded_rss <= allowed ? "within" : "over");
    }

    print_spread("unloaded join (silent-crowd row)", g_join_unloaded);
    print_spread(
        fmt::format("join beside {} silent connections from {} addresses", kSilent, kSilentAddresses),
        g_join_beside_silent);
    if (!g_join_beside_silent.empty() && !g_join_unloaded.empty()) {
        const double unloaded = percentile(g_join_unloaded, 0.5);
        fmt::print(
            "join beside the silent crowd / unloaded join: p50 {:.2f}x, slowest {:.2f}x (target: within "
            "2x); {} of {} admitted, {} silent connections open at the end\n",
            percentile(g_join_beside_silent, 0.5) / unloaded,
            percentile(g_join_beside_silent, 1.0) / unloaded, g_silent_admitted, g_join_beside_silent.size(),
            g_silent_open);
    }

    print_spread("edit round trip, unloaded (swarm row)", g_swarm_unloaded);
    print_spread("edit round trip beside the hostile swarm", g_swarm_loaded);
    if (!g_swarm_unloaded.empty() && !g_swarm_loaded.empty()) {
        fmt::print(
            "swarm / unloaded edit round trip: p50 {:.2f}x (target: within 1.5x), p99 {:.2f}x (target: "
            "within 3x); {} flood frames, {} garbage hellos; the network thread busy {:.0f}% of the loaded "
            "edits' "
            "time\n",
            percentile(g_swarm_loaded, 0.5) / percentile(g_swarm_unloaded, 0.5),
            percentile(g_swarm_loaded, 0.99) / percentile(g_swarm_unloaded, 0.99), g_swarm_frames.load(),
            g_swarm_hellos.load(), 100 * g_swarm_network_cpu);
    }
    print_spread("edit round trip, unloaded (join-storm row)", g_storm_unloaded);
    print_spread("edit round trip in the join storm's first 10 s", g_storm_loaded);
    if (!g_storm_unloaded.empty() && !g_storm_loaded.empty()) {
        fmt::print(
            "join storm / unloaded edit round trip: p50 {:.2f}x (target: within 1.5x), p99 {:.2f}x (target: "
            "within 3x), slowest {:.1f} ms; the network thread busy {:.0f}% of the window\n",
            percentile(g_storm_loaded, 0.5) / percentile(g_storm_unloaded, 0.5),
            percentile(g_storm_loaded, 0.99) / percentile(g_storm_unloaded, 0.99),
            1e3 * percentile(g_storm_loaded, 1.0), 100 * g_storm_network_cpu);
    }
    if (g_pour) {
        const double mib = 1048576.0;
        fmt::print(
            "{} silent connections pouring {} x {} MiB: {} answered, {} closed at their deadline; the server "
            "held at most {:.0f} KiB unread (target: within {} x {} KiB); resident memory {:.1f} MiB before, "
            "{:.1f} MiB at most, {:.1f} MiB after; honest join beside them: {}\n",
            kPouring, kPouredStreams, kPouredBytes >> 20, g_pour->answered, g_pour->closed,
            g_pour->unread_peak / 1024.0, kPouring, server::kHelloConnectionWindow / 1024,
            g_pour->rss_before / mib, g_pour->rss_peak / mib, g_pour->rss_after / mib,
            g_pour->honest_join ? fmt::format("{:.1f} ms", 1e3 * *g_pour->honest_join) : "failed");
    }
    print_spread("join before the Retry-answering flood", g_join_before_flood);
    print_spread(fmt::format("join beside {} Retry-answering handshakes a second", kFloodPerSecond),
                 g_join_beside_flood);
    if (!g_join_before_flood.empty() && !g_join_beside_flood.empty()) {
        const auto slow = std::count_if(g_join_beside_flood.begin(), g_join_beside_flood.end(),
                                        [](double s) { return s > 1.0; });
        fmt::print(
            "join beside the flood / before it: p50 {:.2f}x, slowest {:.2f}x; {} of {} joins over 1 s\n",
            percentile(g_join_beside_flood, 0.5) / percentile(g_join_before_flood, 0.5),
            percentile(g_join_beside_flood, 1.0) / percentile(g_join_before_flood, 0.5), slow,
            g_join_beside_flood.size());
    }
    if (g_idle_network_cpu) {
        fmt::print("network thread CPU with {} idle players, simulation paused: {:.4f} s per s, {:.2f}x the "
                   "target (target: within 0.01 s per s)\n",
                   kIdlePlayers, *g_idle_network_cpu, *g_idle_network_cpu / 0.01);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        fmt::print("load average at end: {:.2f}, {:.2f}, {:.2f} (1, 5, 15 min)\n", load[0], load[1], load[2]);
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0); // the rigs' threads run until the process ends
}

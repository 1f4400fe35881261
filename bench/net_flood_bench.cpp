// Two floods against a WebTransport server on loopback, each measured against the same server
// unloaded in the same run. The server runs in a child process so that its memory is its own.
//
// Abandoned streams: a peer opens stream after stream, writes, finishes and stops each and never
// waits for the server to take them. The server's resident memory stays within 1.2x its idle figure
// and an honest client's echo p99 within 1.5x its unloaded value.
//
// Half-open handshakes: 5,000 handshakes whose answers are dropped, from 50 addresses. An honest
// client's connection time stays within 2x its unloaded value and no connection fails.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <benchmark/benchmark.h>

#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/half_open.h"
#include "tests/net/loopback_server.h"

namespace {

using namespace quarvane;
using Clock = std::chrono::steady_clock;

// How long the stream churn runs; QUARVANE_CHURN_SECONDS shortens it for a quick look.
std::chrono::seconds churn_duration() {
    // std::atoi yields zero for text that does not start with a number, which leaves a churn of
    // zero seconds.
    if (const char* text = std::getenv("QUARVANE_CHURN_SECONDS"))
        return std::chrono::seconds(std::atoi(text));
    return std::chrono::seconds(60);
}
constexpr std::size_t kFloodHandshakes = 5000;
constexpr int kFloodAddresses = 50;
constexpr int kConnects = 20;

// Filled by each benchmark's single iteration and read by main after every benchmark has run, so a
// benchmark that was skipped or filtered out leaves its keys absent.
std::map<std::string, double> g_results;

// ---- the server, in a child process --------------------------------------------------------------

class ServerProcess {
public:
    // The pipe carries the child's port to the parent, and the parent's read blocks until the
    // child has started its server, so a returned object always has a live port.
    ServerProcess() {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            // The child is killed if the benchmark process dies first, so an aborted run leaves no
            // server behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            asio::io_context io;
            auto server =
                net::testing::LoopbackServer::start(io.get_executor(), net::testing::echo_first_stream);
            // _exit keeps the child from running the parent's exit handlers and static destructors
            // it inherited through fork.
            if (!server) _exit(1);
            const std::uint16_t port = server->port();
            if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
            close(fds[1]);
            io.run();
            _exit(0);
        }
        close(fds[1]);
        // A short read, including end of file when the child exited before writing, aborts the
        // benchmark.
        if (read(fds[0], &port_, sizeof port_) != sizeof port_) std::abort();
        close(fds[0]);
    }
    ~ServerProcess() {
        // SIGKILL cannot be caught, and waitpid reaps the child so it leaves no zombie between
        // iterations.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    std::uint16_t port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // Resident memory in bytes.
    std::size_t resident() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The value is in kB after the label, and std::stoull skips the leading spaces and
            // stops at " kB"; "VmRSS:   20480 kB" gives 20971520 bytes. A process that has gone or
            // a missing line yields 0.
            if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
        }
        return 0;
    }

    // Processor time used so far (user and system), in seconds.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name in parentheses may itself contain spaces or ')', so the last ')' marks
        // its end, and +2 skips the ") " after it.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        // utime and stime are counted in clock ticks, turned into seconds by dividing by the ticks
        // per second.
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// ---- clients -------------------------------------------------------------------------------------

template <typename Body>
bool run_on(asio::io_context& io, Body body) {
    // Runs the coroutine on the caller's thread until its completion handler fires. An exception
    // from the body is dropped, and the result is always true.
    bool done = false;
    asio::co_spawn(io, body(), [&](std::exception_ptr) { done = true; });
    while (!done)
        io.run_one();
    // run_one may leave the context stopped when it runs out of work, and restart lets the same
    // context serve the next call.
    io.restart();
    return done;
}

asio::awaitable<bool> echo(net::BiStream& stream, const std::string& text) {
    // The reply is read only after the whole message is written, so one call is one full round
    // trip.
    if (!co_await stream.send.write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
        co_return false;
    std::string back(text.size(), '\0');
    if (!co_await stream.recv.read_exact({reinterpret_cast<std::uint8_t*>(back.data()), back.size()}))
        co_return false;
    co_return back == text;
}

// Takes the values by copy, so sorting leaves the caller's vector as it was.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Index floor(p·n), clamped to the last element: 3000 trips at 0.99 pick index 2970, and p =
    // 1.0 gives index n, clamped to the maximum.
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Echoes of 64 bytes, one every millisecond, until `until`; their round trips in seconds.
std::vector<double> echo_round_trips(asio::io_context& io, net::BiStream& stream, Clock::time_point until,
                                     bool& failed) {
    std::vector<double> trips;
    run_on(io, [&]() -> asio::awaitable<void> {
        const std::string text(64, 'e');
        asio::steady_timer tick(io);
        while (Clock::now() < until) {
            // The clock stops before the 1 ms wait, so a round trip counts only the echo itself.
            const auto start = Clock::now();
            if (!co_await echo(stream, text)) {
                // A failed echo ends the series early, and the trips gathered so far are still
                // returned.
                failed = true;
                co_return;
            }
            trips.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            tick.expires_after(std::chrono::milliseconds(1));
            co_await tick.async_wait(asio::use_awaitable);
        }
    });
    return trips;
}

void BM_AbandonedStreamChurn(benchmark::State& state) {
    for (auto _ : state) {
        ServerProcess server;
        asio::io_context honest_io;
        // The client and session live outside the coroutine so that they, and the stream they
        // carry, outlast it and serve every later echo series.
        std::optional<net::WtClient> honest_client;
        std::optional<net::WtSession> honest;
        std::optional<net::BiStream> stream;
        run_on(honest_io, [&]() -> asio::awaitable<void> {
            auto client = net::WtClient::create(honest_io.get_executor(), {});
            if (!client) co_return;
            honest_client.emplace(std::move(*client));
            auto session = co_await honest_client->connect(server.url());
            if (!session) co_return;
            auto opened = co_await session->open_bi();
            if (!opened) co_return;
            honest.emplace(*session);
            stream.emplace(std::move(*opened));
        });
        if (!stream) {
            state.SkipWithError("honest client could not connect");
            return;
        }
        bool failed = false;
        // A three-second baseline against the same server before any load is applied.
        const auto unloaded =
            echo_round_trips(honest_io, *stream, Clock::now() + std::chrono::seconds(3), failed);
        // Sampled after the baseline, so the idle figure already includes the honest session and
        // its stream.
        const std::size_t idle = server.resident();

        // The attacker, on its own thread, until told to stop.
        std::atomic<bool> stop = false;
        std::atomic<std::uint64_t> opened = 0;
        // The second client has its own thread and io_context, so its stream opening never waits
        // on the honest client's echoes.
        std::thread attacker([&] {
            asio::io_context io;
            run_on(io, [&]() -> asio::awaitable<void> {
                auto client = net::WtClient::create(io.get_executor(), {});
                if (!client) co_return;
                auto session = co_await client->connect(server.url());
                if (!session) co_return;
                auto first = co_await session->open_bi(); // the one stream the server takes
                if (!first) co_return;
                const std::string payload(200, 'z');
                const std::span bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
                // The flag is read only between streams, so stopping waits for the stream in
                // progress.
                while (!stop) {
                    auto s = co_await session->open_bi();
                    if (!s) co_return;
                    if (!co_await s->send.write_all(bytes)) co_return;
                    // Each later stream is written, finished and stopped on receive, then dropped
                    // without a read, and only the count survives.
                    s->send.finish();
                    s->recv.stop(0);
                    ++opened;
                }
                session->close(0, "");
            });
        });
        // The peak starts at the idle figure, so the memory ratio is never below 1.
        std::size_t most = idle;
        std::vector<double> loaded;
        const double cpu_before = server.cpu_seconds();
        const auto churn_start = Clock::now();
        const auto end = churn_start + churn_duration();
        // One-second slices of echoes with a memory sample between them, so the peak is taken
        // about once a second, and a failed echo ends the churn at once.
        while (Clock::now() < end && !failed) {
            const auto trips =
                echo_round_trips(honest_io, *stream, Clock::now() + std::chrono::seconds(1), failed);
            loaded.insert(loaded.end(), trips.begin(), trips.end());
            most = std::max(most, server.resident());
        }
        // Processor seconds over wall seconds, as a share of one core: 12 s of CPU over a 60 s
        // churn gives 0.2.
        const double server_cpu = (server.cpu_seconds() - cpu_before) /
                                  std::chrono::duration<double>(Clock::now() - churn_start).count();
        // The load runs for the whole measurement and stops only once the results are in hand.
        stop = true;
        attacker.join();
        if (failed) {
            state.SkipWithError("honest echo failed under the churn");
            return;
        }
        // An idle figure of 20 MB and a peak of 23 MB give 1.15, which is within the 1.2x target.
        const double memory_ratio = static_cast<double>(most) / static_cast<double>(idle);
        const double p99_unloaded = percentile(unloaded, 0.99);
        const double p99_loaded = percentile(loaded, 0.99);
        state.counters["streams_opened"] = static_cast<double>(opened.load());
        state.counters["server_cpu"] = server_cpu;
        state.counters["idle_MB"] = static_cast<double>(idle) / 1e6;
        state.counters["most_MB"] = static_cast<double>(most) / 1e6;
        state.counters["p99_unloaded_us"] = p99_unloaded * 1e6;
        state.counters["p99_churn_us"] = p99_loaded * 1e6;
        g_results["churn_streams"] = static_cast<double>(opened.load());
        g_results["churn_memory"] = memory_ratio;
        g_results["churn_p99"] = p99_loaded / p99_unloaded;
        g_results["churn_p99_unloaded_us"] = p99_unloaded * 1e6;
        g_results["churn_p99_loaded_us"] = p99_loaded * 1e6;
    }
}

// Connects and opens a stream `count` times, one after another; connection times in seconds and
// how many failed.
std::vector<double> connect_times(asio::io_context& io, const std::string& url, int count, int& failures) {
    // Each call creates a new client, so the time covers client creation and the connection. A
    // failure adds to the caller's count and leaves no sample, and the count is never reset
    // between calls.
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        run_on(io, [&]() -> asio::awaitable<void> {
            const auto start = Clock::now();
            auto client = net::WtClient::create(io.get_executor(), {});
            if (!client) {
                ++failures;
                co_return;
            }
            auto session = co_await client->connect(url);
            if (!session) {
                ++failures;
                co_return;
            }
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // The session is closed after the clock stops, so closing is not part of the time.
            session->close(0, "");
        });
    }
    return times;
}

void BM_HalfOpenHandshakeFlood(benchmark::State& state) {
    for (auto _ : state) {
        ServerProcess server;
        asio::io_context io;
        int failures = 0;
        // The failure count is shared by the unloaded and flooded phases, so any failure in either
        // shows in the result.
        const auto unloaded = connect_times(io, server.url(), kConnects, failures);

        std::atomic<bool> flooding = true;
        std::atomic<std::size_t> sent = 0;
        std::thread flood([&] {
            asio::io_context flood_io;
            const asio::ip::udp::endpoint target(asio::ip::address_v4::loopback(), server.port());
            std::vector<std::unique_ptr<net::testing::HalfOpenFlood>> senders;
            // One sender per source address, taking consecutive addresses from the constant
            // upward, all aimed at the server's port.
            for (int i = 0; i < kFloodAddresses; ++i) {
                senders.push_back(std::make_unique<net::testing::HalfOpenFlood>(
                    flood_io.get_executor(),
                    asio::ip::make_address_v4(0x7f000102u + static_cast<unsigned>(i)), target));
            }
            // 5000 handshakes over 50 addresses gives 100 per address: ten rounds of ten for each
            // sender.
            const std::size_t each = kFloodHandshakes / kFloodAddresses;
            // Round after round over the addresses, ten handshakes each time.
            for (std::size_t done = 0; done < each; done += 10) {
                for (auto& sender : senders)
                    sent += sender->send(std::min<std::size_t>(10, each - done));
            }
            // Cleared once every round has been sent. The main loop keeps connecting after this
            // point until it has enough samples.
            flooding = false;
        });
        std::vector<double> loaded;
        // Connections while the flood is sent, then while its handshakes are still pending.
        while (flooding || static_cast<int>(loaded.size()) < kConnects) {
            const auto times = connect_times(io, server.url(), 1, failures);
            loaded.insert(loaded.end(), times.begin(), times.end());
        }
        flood.join();
        // The median of 20 samples is element 10 after sorting, and percentile 1.0 below gives the
        // slowest.
        const double median_unloaded = percentile(unloaded, 0.5);
        const double median_loaded = percentile(loaded, 0.5);
        state.counters["flood_sent"] = static_cast<double>(sent.load());
        state.counters["connect_unloaded_ms"] = median_unloaded * 1e3;
        state.counters["connect_flood_ms"] = median_loaded * 1e3;
        state.counters["connect_flood_max_ms"] = percentile(loaded, 1.0) * 1e3;
        state.counters["failures"] = failures;
        g_results["flood_sent"] = static_cast<double>(sent.load());
        g_results["flood_connect"] = median_loaded / median_unloaded;
        // The slowest connection under the flood, compared with the unloaded median and not with
        // the unloaded maximum.
        g_results["flood_connect_max"] = percentile(loaded, 1.0) / median_unloaded;
        g_results["flood_failures"] = failures;
        g_results["flood_connects"] = static_cast<double>(loaded.size());
    }
}

// One iteration each, since every iteration starts a server process and runs for many seconds. The
// timing is real time because the work happens in the child process and in other threads.
BENCHMARK(BM_AbandonedStreamChurn)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HalfOpenHandshakeFlood)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each summary is printed only when its benchmark got as far as recording its results.
    if (g_results.contains("churn_memory")) {
        std::printf(
            "abandoned streams (%.0f opened): server memory %.2fx idle (target: within 1.2x), honest echo "
            "p99 %.0f us vs %.0f us unloaded, %.2fx (target: within 1.5x)\n",
            g_results["churn_streams"], g_results["churn_memory"], g_results["churn_p99_loaded_us"],
            g_results["churn_p99_unloaded_us"], g_results["churn_p99"]);
    }
    if (g_results.contains("flood_connect")) {
        std::printf(
            "half-open handshake flood (%.0f sent): honest connection time %.2fx unloaded (median of %.0f; "
            "slowest %.2fx; target: within 2x), %.0f failed (target: none)\n",
            g_results["flood_sent"], g_results["flood_connect"], g_results["flood_connects"],
            g_results["flood_connect_max"], g_results["flood_failures"]);
    }
    return 0;
}

// The logins, each against a baseline of the same run: stopping the authorizer while the account
// service holds its login request against stopping it during its wait for the next renewal, and the
// itch.io token listener answering browser preflights against a bare server answering them with a
// fixed 204.
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include "bench/ratio_reporter.h"
#include "core/base/thread.h"
#include "core/online/authorizer.h"
#include "core/online/endpoints.h"
#include "core/online/itch_listener.h"
#include "core/online/steam_api_layer.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/steam_api/steam_api_double.h"

namespace quarvane::online {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Registers the Steam double's ticket with the account service double, and points the endpoints at
// that service for as long as this object lives.
struct LocalServices {
    testing::AccountServiceDouble service;
    testing::ScopedEndpoints endpoints{service.endpoints()};
    LocalServices() {
        steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
        testing::steam_double().reset();
        service.add_steam_ticket(testing::steam_double().ticket_buffer(), "76561190000000042",
                                 UserDisplayInfo{"Bo", UserPlatform::Steam, {}});
    }
};

LocalServices& services() {
    // One instance per process, shared by both authorizer benchmarks.
    static LocalServices s;
    return s;
}

// With hour-long renewal and retry intervals, no renewal or retry starts during a measurement;
// only the stop is left to time.
AuthorizerTimings bench_timings() {
    AuthorizerTimings t;
    t.pause = 0ms;
    t.pump_interval = 1ms;
    t.refresh = std::chrono::hours(1);
    t.after_rejection = std::chrono::hours(1);
    t.after_failure = std::chrono::hours(1);
    return t;
}

template <class Ready>
bool wait_until(Ready ready) {
    // Polls every 100 µs and gives up after 30 seconds.
    const auto deadline = Clock::now() + 30s;
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Times stop_authorizer alone, once the daemon has reached the state `ready` waits for.
template <class Ready>
void time_stops(benchmark::State& state, Ready ready) {
    for (auto _ : state) {
        start_authorizer(false, bench_timings());
        // On a timeout the authorizer is still stopped, so the next benchmark starts without one
        // running.
        if (!wait_until(ready)) {
            stop_authorizer();
            state.SkipWithError("the authorizer did not get there");
            break;
        }
        // Manual time covers only stop_authorizer, not the start or the wait.
        const auto started = Clock::now();
        stop_authorizer();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

void BM_StopDuringHeldLogin(benchmark::State& state) {
    auto& s = services();
    // Holding the login route keeps the request open inside the service, so each stop happens
    // while it is outstanding.
    testing::RouteSwitch hold;
    hold.hold = true;
    s.service.set_switch(testing::Route::SteamLogin, hold);
    time_stops(state, [&] { return s.service.held_count() == 1; });
    // Held requests are released and the route restored after all iterations, so later logins go
    // through.
    s.service.release_held();
    wait_until([&] { return s.service.held_count() == 0; });
    s.service.set_switch(testing::Route::SteamLogin, testing::RouteSwitch{});
}
BENCHMARK(BM_StopDuringHeldLogin)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_StopDuringRenewalWait(benchmark::State& state) {
    // Called only to set up the local services before the first start.
    services();
    time_stops(state, [] {
        // Ready once the authorizer holds a token, that is, while it waits for the next renewal.
        return std::holds_alternative<AuthorizerStatus::Token>(current_authorizer_status().value);
    });
}
BENCHMARK(BM_StopDuringRenewalWait)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

constexpr int kPreflights = 1000;

void preflights(benchmark::State& state, std::uint16_t port) {
    // One kept-alive connection for all 1,000 requests, so the cost of a new connection does not
    // dominate.
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const httplib::Headers origin{{"Origin", account_service_base_url(false)}};
    for (auto _ : state) {
        for (int i = 0; i < kPreflights; ++i) {
            auto result = client.Options("/jwt", origin);
            // A failed request or any status other than 204 ends the benchmark with an error.
            if (!result || result->status != 204) {
                state.SkipWithError("a preflight failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPreflights);
}

void BM_ListenerPreflights(benchmark::State& state) {
    auto [tx, rx] = make_channel<ItchWizardMsg>();
    CancellationToken cancel;
    auto thread =
        spawn_thread([tx = std::move(tx), cancel] { itch_listener_thread_main(tx, cancel, false); });
    // The listener's first message must give its port within 30 seconds.
    auto first = rx.recv_for(30s);
    const auto* port = first ? std::get_if<ItchWizardMsg::ListeningOnPort>(&first->value) : nullptr;
    if (port == nullptr) {
        state.SkipWithError("the listener did not listen");
    } else {
        preflights(state, port->port);
    }
    // Cancelled and joined on both paths, so no listener thread outlives the benchmark.
    cancel.cancel();
    (void)thread.join();
}
BENCHMARK(BM_ListenerPreflights)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareServerPreflights(benchmark::State& state) {
    httplib::Server server;
    server.Options("/jwt", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // The server binds to a free loopback port before listening on another thread; the wait
    // ensures it is running before the first request.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread accept([&] { server.listen_after_bind(); });
    wait_until([&] { return server.is_running(); });
    preflights(state, static_cast<std::uint16_t>(port));
    server.stop();
    accept.join();
}
BENCHMARK(BM_BareServerPreflights)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quarvane::online

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // A pair with a missing or zero time prints nothing.
    const auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
        const double ta = reporter.time(a), tb = reporter.time(b);
        if (ta > 0 && tb > 0) fmt::print("{}: {:.2f}x (target: {})\n", what, ta / tb, target);
    };
    ratio("stop_authorizer during a held login request against during the renewal wait",
          "BM_StopDuringHeldLogin/iterations:200/manual_time",
          "BM_StopDuringRenewalWait/iterations:200/manual_time", "at most 2x");
    ratio("1,000 preflights to the token listener against a bare server's fixed 204",
          "BM_ListenerPreflights/real_time", "BM_BareServerPreflights/real_time", "at most 1.5x");
    return 0;
}

#pragma once

// A server state loop on its own thread and io_context, without a simulation: the test plays the
// simulation (its outputs reach the server's front state and the loop as the fan-outs would deliver
// them) and the save writer. The loop's clock stands still until the test moves it, so the players'
// allowances refill and their line intervals end only when the test says time has passed, however
// fast or slow the machine runs the test.

#include "core/base/thread.h"
#include "core/server/server_state.h"
#include "tests/front_state/front_harness.h"
#include "tests/server/test_player.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::server::testing {

class TestClock {
public:
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
               std::chrono::steady_clock::duration(elapsed_.load());
    }
    void advance(std::chrono::steady_clock::duration by) { elapsed_ += by.count(); }

private:
    std::atomic<std::chrono::steady_clock::rep> elapsed_{0};
};

struct LoopHarness {
    explicit LoopHarness(bool loaded = true, GameServerConfig cfg = {}) {
        protos = front_state::testing::test_protos();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<std::shared_ptr<const sim::SimOutputMsg>>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [fe_tx, fe_rx] = make_channel<front_state::FrontEvent>();
        auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        control = std::move(ctl_tx);
        sim_control.emplace(std::move(ctl_rx));
        sim_outputs = std::move(out_tx);
        info_updates = std::move(info_tx);
        front_events.emplace(std::move(fe_rx));
        events = std::move(ev_tx);
        save_requests.emplace(std::move(save_rx));
        front_state::FrontState front(control, std::move(out_rx), std::move(info_rx), protos,
                                      protos->find("nothing.bldg.json"), std::move(fe_tx), true);
        if (loaded) front.mark_loaded();
        auto config = std::make_shared<const GameServerConfig>(std::move(cfg));
        thread =
            spawn_thread([front = std::move(front), ev_rx = std::move(ev_rx), save_tx = std::move(save_tx),
                          cancel = this->cancel, config, protos = protos, clock = clock]() mutable {
                asio::io_context io;
                asio::co_spawn(io,
                               server_state_loop(std::move(front), std::move(ev_rx), std::move(save_tx),
                                                 cancel, std::move(config), std::move(protos),
                                                 [clock] { return clock->now(); }),
                               [](std::exception_ptr e) {
                                   if (e) std::rethrow_exception(e);
                               });
                io.run();
            });
    }
    ~LoopHarness() { stop(); }

    void stop() {
        cancel.cancel();
        if (thread.joinable()) (void)thread.join();
    }

    TestPlayer player(std::string name) { return TestPlayer(std::move(name), events, control, protos); }

    // An output of the simulation, delivered as the fan-outs do: one shared value, the front state's
    // reference first.
    void sim_output(const sim::SimOutputMsg& msg) {
        auto shared = std::make_shared<const sim::SimOutputMsg>(msg);
        sim_outputs.must_send(shared);
        events.must_send(ServerEvent::SimOutput{std::move(shared)});
    }

    // Moved by the test's thread, read by the loop's.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    AllProtosRef protos;
    Sender<sim::SimControlMsg> control = make_channel<sim::SimControlMsg>().first;
    std::optional<Receiver<sim::SimControlMsg>> sim_control;
    Sender<std::shared_ptr<const sim::SimOutputMsg>> sim_outputs =
        make_channel<std::shared_ptr<const sim::SimOutputMsg>>().first;
    Sender<sim::InfoUpdate> info_updates = make_channel<sim::InfoUpdate>().first;
    std::optional<Receiver<front_state::FrontEvent>> front_events;
    ServerEventSender events = make_channel<ServerEvent>().first;
    std::optional<Receiver<saves::SaveRequest>> save_requests;
    CancellationToken cancel;
    JoinHandle<void> thread;
};

} // namespace quarvane::server::testing

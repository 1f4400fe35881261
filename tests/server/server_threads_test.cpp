/*
 * Exercises the server's helper threads: the bridges that carry front events, info updates and
 * simulation outputs into the ServerEvent channel, the tick and autosave timers, the autosave
 * period clamp, and start-up with incomplete content. Each test builds channels with make_channel
 * and runs thread bodies on std::thread or inline. It then reads what reaches the ServerEvent
 * receiver. Ending is driven by channel lifetimes: dropping the last sender ends a bridge's
 * receive loop, dropping the receiver makes the next push fail, and a CancellationToken stops the
 * timers.
 */
#include "core/server/game_server.h"

#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::server {
namespace {

using namespace std::chrono_literals;
using front_state::FrontEvent;
using front_state::FrontReplication;

// Bridges pass on what the loop needs and nothing else.
TEST(ServerThreads, BridgesForwardWhatTheLoopHandles) {
    // The bridges share one ServerEvent sender, copied into the first two and moved into the
    // third, so once all three threads end no sender is left and the receiver can report Closed.
    auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
    auto [fe_tx, fe_rx] = make_channel<FrontEvent>();
    auto [info_tx, info_rx] = make_channel<std::shared_ptr<const sim::InfoUpdate>>();
    auto [out_tx, out_rx] = make_channel<std::shared_ptr<const sim::SimOutputMsg>>();
    std::vector<std::thread> threads;
    threads.emplace_back([rx = std::move(fe_rx), tx = ev_tx]() mutable {
        forward_front_events_thread(std::move(rx), std::move(tx));
    });
    threads.emplace_back([rx = std::move(info_rx), tx = ev_tx]() mutable {
        forward_info_updates_thread(std::move(rx), std::move(tx));
    });
    threads.emplace_back([rx = std::move(out_rx), tx = std::move(ev_tx)]() mutable {
        forward_sim_output_thread(std::move(rx), std::move(tx));
    });

    // Of these four front events only the treasury balance replication may come out; the first
    // event read must be it, and the final Closed check shows nothing else was queued.
    fe_tx.must_send(FrontEvent::LoadDone{});
    fe_tx.must_send(FrontEvent::Replication{FrontReplication::SetTimeScale{2}});
    fe_tx.must_send(FrontEvent::Replication{FrontReplication::TreasuryBalanceUpdate{-12}});
    fe_tx.must_send(FrontEvent::TimeScaleChanged{});
    { auto gone = std::move(fe_tx); }
    auto event = ev_rx.recv_for(20s);
    ASSERT_TRUE(event);
    auto* balance = std::get_if<ServerEvent::TreasuryBalanceUpdate>(&event->value);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->balance, -12);

    // The three recheck variants must be dropped by the bridge; only Pollution is expected to
    // arrive as a ServerEvent::InfoUpdate.
    for (sim::InfoUpdate update : {sim::InfoUpdate(sim::InfoUpdate::RecheckQueue{}),
                                   sim::InfoUpdate(sim::InfoUpdate::RecheckFromQueue{}),
                                   sim::InfoUpdate(sim::InfoUpdate::RecheckFromsFlush{}),
                                   sim::InfoUpdate(sim::InfoUpdate::Pollution{})}) {
        info_tx.must_send(std::make_shared<const sim::InfoUpdate>(std::move(update)));
    }
    { auto gone = std::move(info_tx); }
    event = ev_rx.recv_for(20s);
    ASSERT_TRUE(event);
    auto* info = std::get_if<ServerEvent::InfoUpdate>(&event->value);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(std::holds_alternative<sim::InfoUpdate::Pollution>(info->update.value));

    const auto done = std::make_shared<const sim::SimOutputMsg>(sim::SimOutputMsg::LoadDone{});
    out_tx.must_send(done);
    { auto gone = std::move(out_tx); }
    event = ev_rx.recv_for(20s);
    ASSERT_TRUE(event);
    auto* output = std::get_if<ServerEvent::SimOutput>(&event->value);
    ASSERT_NE(output, nullptr);
    // shared_ptr equality compares addresses, so this holds only if the bridge forwards the same
    // pointer it received.
    EXPECT_EQ(output->msg, done); // the very value the fan-out shares, not a copy

    for (auto& t : threads)
        t.join();
    // try_recv returns an error only when nothing is queued, and Closed rather than Empty only
    // when every sender is gone, so this one check covers both claims.
    EXPECT_EQ(ev_rx.try_recv().error(), TryRecvError::Closed); // nothing else, and every bridge ended
}

// Once the state loop is gone each timer and bridge ends at its next push, without a line.
TEST(ServerThreads, TimersAndBridgesEndQuietlyAfterTheLoop) {
    struct Case {
        std::string name;
        // The body returns only when the thread function exits; a body that kept running would
        // hang the test instead of failing it.
        std::function<void(ServerEventSender)> start_and_feed; // runs the body; returns once it ended
    };
    // Never cancelled, so in these cases only a failed push can end a timer.
    const CancellationToken never;
    const std::vector<Case> cases = {
        {"tick", [&](ServerEventSender tx) { server_tick_thread(std::move(tx), never, 1ms); }},
        {"autosave timer", [&](ServerEventSender tx) { autosave_timer_thread(std::move(tx), 0s, never); }},
        {"front events",
         [](ServerEventSender tx) {
             auto [fe_tx, fe_rx] = make_channel<FrontEvent>();
             fe_tx.must_send(FrontEvent::Replication{FrontReplication::TreasuryBalanceUpdate{1}});
             forward_front_events_thread(std::move(fe_rx), std::move(tx));
         }},
        {"simulation outputs",
         [](ServerEventSender tx) {
             auto [out_tx, out_rx] = make_channel<std::shared_ptr<const sim::SimOutputMsg>>();
             out_tx.must_send(std::make_shared<const sim::SimOutputMsg>(sim::SimOutputMsg::ThawAbandons{}));
             forward_sim_output_thread(std::move(out_rx), std::move(tx));
         }},
        {"overlay updates",
         [](ServerEventSender tx) {
             auto [info_tx, info_rx] = make_channel<std::shared_ptr<const sim::InfoUpdate>>();
             info_tx.must_send(std::make_shared<const sim::InfoUpdate>(sim::InfoUpdate::Pollution{}));
             forward_info_updates_thread(std::move(info_rx), std::move(tx));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver is dropped before the body starts, so the first push already fails; each
        // body must then return without printing anything to stdout or stderr.
        auto [tx, rx] = make_channel<ServerEvent>();
        { auto loop_gone = std::move(rx); }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        c.start_and_feed(std::move(tx)); // returns: the body ended
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

TEST(ServerThreads, TimersEndWhenTheServerIsCancelled) {
    auto [tx, rx] = make_channel<ServerEvent>();
    CancellationToken cancel;
    // Uses the overload without a period argument; both timers get copies of the same token and of
    // the sender.
    std::thread tick([tx = tx, cancel] { server_tick_thread(tx, cancel); });
    std::thread autosave(
        [tx = std::move(tx), cancel] { autosave_timer_thread(tx, std::chrono::hours(24), cancel); });
    // Cancelling at once, before any period can pass, requires both timers to return promptly on
    // cancellation alone.
    cancel.cancel();
    tick.join();
    autosave.join();
    // No autosave at start.
    while (auto event = rx.try_recv())
        EXPECT_TRUE(std::holds_alternative<ServerEvent::Tick>(event->value));
}

// A period of centuries is a host's "never": the timer must sleep through it, not read it as a deadline
// already past. A zero period runs as one second, and start-up says so.
TEST(ServerThreads, TheAutosaveTimerSleepsThroughSaturatedPeriods) {
    struct Case {
        const char* name;
        ConfigTimeUnits interval;
        std::string line;
    };
    const Case cases[] = {
        {"a million days", Days{1'000'000}, ""},
        {"the largest count", Seconds{std::numeric_limits<std::uint64_t>::max()}, ""},
        {"days past 64 bits of seconds", Days{std::uint64_t{1} << 63}, ""},
        {"zero", Hours{0},
         "Autosave interval Hours(0) is shorter than the timer allows; autosaving every 1 second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // A zero interval is raised to one second and announced on stdout; intervals too large for
        // the period type produce no line yet still give at least one second.
        const std::chrono::seconds period = autosave_timer_period(c.interval);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_GE(period, 1s);

        auto [tx, rx] = make_channel<ServerEvent>();
        CancellationToken cancel;
        // Taken before the thread starts, so elapsed overstates how long the timer actually ran
        // and the bound below can only be looser.
        const auto started = std::chrono::steady_clock::now();
        std::thread timer(
            [tx = std::move(tx), period, cancel] { autosave_timer_thread(tx, period, cancel); });
        // A timer that took its deadline as past would send thousands of requests meanwhile.
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
        timer.join();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Elapsed is about 0.2s; truncated to whole seconds that is 0s, and 0s divided by any
        // period of at least 1s is 0, so no AutosaveDue may arrive in any case, including the
        // one-second clamp.
        std::size_t due = 0;
        while (auto event = rx.try_recv())
            due += std::holds_alternative<ServerEvent::AutosaveDue>(event->value) ? 1 : 0;
        // In whole seconds: a period of centuries has no count of nanoseconds.
        EXPECT_LE(due, static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed) /
                                                period));
    }
}

// The content directory holds only markets.json, so start-up must fail and leave nothing running.
TEST(ServerThreads, APrototypeSetWithoutTheFillerStopsStartUp) {
    // The markets but no building at all.
    test::TempDir empty;
    std::filesystem::copy_file(std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings" /
                                   "markets.json",
                               empty.path() / "markets.json");
    auto config = std::make_shared<GameServerConfig>();
    config->content_path = empty.path().string();
    auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
    auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
    auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Stays empty if start_game_server returns without throwing, which would make the comparison
    // below fail.
    std::optional<std::string> failure;
    try {
        // The receivers for events and control are moved in, so on failure they are destroyed with
        // the call rather than kept by the test.
        start_game_server(config, ev_tx, std::move(ev_rx), ctl_tx, std::move(ctl_rx), std::nullopt,
                          std::move(save_tx), CancellationToken{});
    } catch (const BrokenInvariant& e) {
        failure = e.message();
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    // The exact text of the BrokenInvariant is part of what the test checks.
    EXPECT_EQ(failure, "no entry found for key");
    // Nothing was left running with the channels: the simulation never took the control receiver.
    EXPECT_TRUE(ctl_tx.is_closed());
    // The save sender was moved into the failed call, so with it gone the save receiver reports
    // Closed rather than Empty.
    EXPECT_EQ(save_rx.try_recv().error(), TryRecvError::Closed);
}

} // namespace
} // namespace quarvane::server

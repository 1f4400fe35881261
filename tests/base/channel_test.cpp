/*
 * Tests a channel whose make_channel returns a sender and a receiver. Senders can be cloned or
 * copied, and each copy holds the channel open: the receiver sees Closed only after every sender
 * is gone and the queue is drained. Senders see the channel closed once the receiver is gone. The
 * tests cover blocking, non-blocking, timed and coroutine receives, including a coroutine on an
 * asio io_context. They also check that dropping an end or a parked task releases whatever the
 * queued messages or the coroutine frame own.
 */
#include "core/base/async_recv.h"
#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "tests/base/io_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using quarvane::test_support::IoThread;
using quarvane::test_support::rethrow;

// Uses the POSIX per-thread CPU clock, so time spent blocked adds nothing here while a busy wait
// does.
std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST(Channel, ManyProducersLoseNothingDuplicateNothingAndKeepEachProducersOrder) {
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 10'000;
    // Each message is a (producer, sequence number) pair, so the receiver can check each
    // producer's order on its own.
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each thread owns its own clone. The clone is destroyed with the thread's callable when
        // the thread finishes, which is what finally closes the channel.
        producers.emplace_back([p, tx = tx.clone()] {
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_TRUE(tx.send({p, i}));
        });
    }
    { auto dropped = std::move(tx); } // the producers' clones now keep the channel open

    // next[p] is the sequence number due next from producer p. Comparing for equality catches a
    // lost message (a gap) and a duplicate (a repeat) alike.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    // recv returns empty only once every clone is gone and the queue is empty, so the loop
    // outlives all eight producers.
    while (auto message = rx.recv()) {
        auto [p, i] = *message;
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++received;
    }
    for (auto& t : producers)
        t.join();
    // 8 producers × 10'000 messages = 80'000.
    EXPECT_EQ(received, kProducers * kPerProducer);
    // After the drain, try_recv reports Closed rather than Empty.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
}

TEST(Channel, ReceiverDrainsWhatIsQueuedThenEveryReceiveSeesClosed) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    ASSERT_TRUE(tx.send(3));
    { auto dropped = std::move(tx); }

    // The senders are gone, but three messages are still queued, so the receiver is not yet
    // closed.
    EXPECT_FALSE(rx.is_closed());
    EXPECT_EQ(rx.try_recv(), 1);
    // try_recv, recv and recv_for all take from the same queue in order.
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv_for(1s), 3);
    // The channel turns closed only once the last queued message has been taken.
    EXPECT_TRUE(rx.is_closed());
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
    EXPECT_EQ(rx.recv_for(1s).error(), RecvTimeoutError::Closed);
}

TEST(Channel, TryRecvTellsEmptyFromClosed) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    // A copy counts as a holder just as a clone does.
    Sender<int> clone = tx;
    { auto dropped = std::move(tx); }
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty) << "a clone still holds the channel open";
    // Assigning from a temporary copy of itself must leave exactly one holder: the channel stays
    // open here and closes on the next drop.
    clone = Sender<int>(clone); // self-replacing assignment must not close or leak
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    { auto dropped = std::move(clone); }
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Closed);
}

TEST(Channel, SendAfterTheReceiverIsGoneFailsAndHandsTheValueBack) {
    auto [tx, rx] = make_channel<std::unique_ptr<int>>();
    EXPECT_FALSE(tx.is_closed());
    { auto dropped = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // A failed send returns the moved-in value inside the error, so a move-only payload is not
    // lost.
    auto result = tx.send(std::make_unique<int>(7));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().value, nullptr);
    EXPECT_EQ(*result.error().value, 7);
    // must_send turns the same failure into a BrokenInvariant exception.
    EXPECT_THROW(tx.must_send(std::make_unique<int>(8)), BrokenInvariant);
}

TEST(Channel, DroppingTheReceiverReleasesQueuedMessagesAtOnce) {
    // A queued request carrying the sender of a reply channel: when the request's receiver goes away,
    // the reply channel must close, or whoever waits for the reply waits forever.
    auto [reply_tx, reply_rx] = make_channel<int>();
    // The request channel's messages are senders of the reply channel.
    auto [request_tx, request_rx] = make_channel<Sender<int>>();
    ASSERT_TRUE(request_tx.send(std::move(reply_tx)));
    EXPECT_EQ(reply_rx.try_recv().error(), TryRecvError::Empty);
    { auto dropped = std::move(request_rx); }
    // Dropping request_rx destroyed the queued Sender, the last one of the reply channel, so the
    // reply channel closed.
    EXPECT_EQ(reply_rx.try_recv().error(), TryRecvError::Closed);

    // A queued message holding the last sender of its own channel: releasing it while the receiver
    // goes away must neither deadlock nor leak.
    auto [self_tx, self_rx] = make_channel<std::shared_ptr<void>>();
    // The sender is sent into its own channel as a shared_ptr<void>, so the queue holds a
    // reference to the sender that owns it.
    auto carried = std::make_shared<Sender<std::shared_ptr<void>>>(std::move(self_tx));
    ASSERT_TRUE(carried->send(carried));
    std::weak_ptr<void> watch = carried;
    // From here on, the queued copy is the only reference keeping the sender alive.
    carried.reset();
    { auto dropped = std::move(self_rx); }
    // The weak pointer expiring shows that dropping the receiver destroyed the queued message and,
    // through it, the last sender.
    EXPECT_TRUE(watch.expired());
}

TEST(Channel, TimedReceiveReturnsAtTheDeadlineWithoutSpinning) {
    auto [tx, rx] = make_channel<int>();
    const auto cpu_before = thread_cpu_time();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_for(200ms).error(), RecvTimeoutError::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto cpu = thread_cpu_time() - cpu_before;
    // The wait lasted at least the full 200 ms; the 5 s bound is loose, to tolerate a slow
    // machine.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    // Under 100 ms of CPU over a 200 ms wait means the thread blocked rather than polled.
    EXPECT_LT(cpu, 100ms) << "the wait burnt CPU";

    // A deadline already past, or a negative timeout, yields Timeout on an empty channel.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).error(), RecvTimeoutError::Timeout);
    EXPECT_EQ(rx.recv_for(-1s).error(), RecvTimeoutError::Timeout);
}

TEST(Channel, TimedReceiveWakesForASendOrAClose) {
    auto [tx, rx] = make_channel<int>();
    // The thread sends 5 after 20 ms, then keeps tx alive for another 20 ms; its exit is the
    // close.
    std::thread sender([tx = std::move(tx)] {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(tx.send(5));
        std::this_thread::sleep_for(20ms);
    });
    // A timeout too large to add to the clock means no deadline, not an overflow.
    EXPECT_EQ(rx.recv_for(std::chrono::nanoseconds::max()), 5);
    const auto start = std::chrono::steady_clock::now();
    // The second receive is woken by the sender thread dropping tx, long before the hour is up.
    EXPECT_EQ(rx.recv_for(1h).error(), RecvTimeoutError::Closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    sender.join();
}

TEST(Channel, AsyncReceiveCompletesOnTheWaitingTasksThreadNeverTheSenders) {
    auto [tx, rx] = make_channel<int>();
    IoThread io;
    std::promise<std::vector<std::pair<int, bool>>> done;
    asio::co_spawn(
        io.context(),
        [](Receiver<int> rx, std::thread::id io_thread,
           std::promise<std::vector<std::pair<int, bool>>>& done) -> asio::awaitable<void> {
            // Each entry is the value received, or -1 for the close, paired with whether the task
            // resumed on its own thread.
            std::vector<std::pair<int, bool>> seen;
            for (;;) {
                auto message = co_await rx.async_recv();
                const auto ex = co_await asio::this_coro::executor;
                // Both checks must hold: the OS thread is the IoThread's, and the task's own
                // executor reports that it is running.
                const bool on_own_thread =
                    std::this_thread::get_id() == io_thread &&
                    ex.target<asio::io_context::executor_type>()->running_in_this_thread();
                if (!message) {
                    EXPECT_EQ(message.error(), AsyncRecvError::Closed);
                    seen.emplace_back(-1, on_own_thread);
                    break;
                }
                seen.emplace_back(*message, on_own_thread);
            }
            // done is held by reference; it stays alive because the main thread blocks on its
            // future until this point.
            done.set_value(std::move(seen));
        }(std::move(rx), io.thread_id(), done),
        rethrow);

    // Sends both while the task is parked and while it is busy; the closing comes from this thread too.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(tx.send(i));
        // Pausing every tenth send lets the task park in async_recv at times and still be busy at
        // others.
        if (i % 10 == 0) std::this_thread::sleep_for(1ms);
    }
    { auto dropped = std::move(tx); }

    const auto seen = done.get_future().get();
    // 100 messages plus one entry for the close.
    ASSERT_EQ(seen.size(), 101u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i].first, i);
        EXPECT_TRUE(seen[i].second) << "message " << i << " completed off the task's thread";
    }
    EXPECT_EQ(seen[100].first, -1);
    EXPECT_TRUE(seen[100].second);
}

TEST(Channel, AsyncReceiveThatLosesARaceLeavesTheMessageQueued) {
    auto [tx, rx] = make_channel<std::string>();
    CancellationToken token;
    asio::io_context context;
    // Index 0 (monostate) means the token's branch won; index 1 holds the receive's result.
    std::variant<std::monostate, std::expected<std::string, AsyncRecvError>> outcome;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> { outcome = co_await (token.async_wait() || rx.async_recv()); },
        rethrow);
    // poll starts the task without blocking, so it parks on both the token and the receive.
    context.poll();
    EXPECT_FALSE(context.stopped()) << "the task should be parked";
    token.cancel();
    // run drives the cancelled task to completion and then returns.
    context.run();
    EXPECT_EQ(outcome.index(), 0u) << "the token wins";

    // The abandoned receive must not consume a later message: this one stays queued for try_recv.
    ASSERT_TRUE(tx.send("kept"));
    EXPECT_EQ(rx.try_recv(), "kept");

    // With a message already queued the receive wins and takes it.
    ASSERT_TRUE(tx.send("taken"));
    CancellationToken idle;
    // run returned once the context ran out of work, which left it stopped; restart is needed
    // before it can run again.
    context.restart();
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> { outcome = co_await (idle.async_wait() || rx.async_recv()); },
        rethrow);
    context.run();
    ASSERT_EQ(outcome.index(), 1u);
    EXPECT_EQ(std::get<1>(outcome), "taken");
    // The winning receive took the message exactly once.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
}

TEST(Channel, ParkedTaskDestroyedWithItsIoContextReleasesWhatItOwns) {
    auto [tx, rx] = make_channel<int>();
    auto [owned_tx, owned_rx] = make_channel<int>();
    {
        asio::io_context context;
        asio::co_spawn(
            context,
            [](Receiver<int> rx, Sender<int> owned) -> asio::awaitable<void> {
                while (auto message = co_await rx.async_recv())
                    EXPECT_TRUE(owned.send(*message));
            }(std::move(rx), std::move(owned_tx)),
            rethrow);
        // The first poll starts the task and parks it; the second poll after the send lets it
        // forward 1.
        context.poll();
        ASSERT_TRUE(tx.send(1));
        context.poll();
        EXPECT_EQ(owned_rx.try_recv(), 1);
        ASSERT_TRUE(tx.send(2)); // wakes the task, but its io_context never runs again
    }
    // Destroying the io_context destroyed the parked coroutine frame and the Sender it owned.
    // Message 2 was never forwarded, so owned_rx finds the queue empty and the channel closed.
    EXPECT_EQ(owned_rx.try_recv().error(), TryRecvError::Closed);
    EXPECT_FALSE(tx.send(3)) << "the task's receiver went with its frame";
}

} // namespace
} // namespace quarvane

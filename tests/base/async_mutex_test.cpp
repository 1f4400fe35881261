/*
 * Exercises AsyncMutex, a lock for asio coroutines: try_lock returns a guard that either holds the
 * lock or is empty, and co_await lock() suspends until the lock is granted. The tests show that
 * waiters are granted in the order they queued, even across two io_contexts, and that each resumes
 * on its own executor. They also show that tasks on two threads exclude each other, that a waiter
 * cancelled through a CancellationToken leaves the queue, and that a grant to a task destroyed
 * with its io_context passes on to the next waiter.
 */
#include "core/base/async_mutex.h"
#include "core/base/cancellation.h"
#include "tests/base/io_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace quarvane {
namespace {

using asio::experimental::awaitable_operators::operator||;
using quarvane::test_support::IoThread;
using quarvane::test_support::rethrow;

// Yields to the executor once, so that other tasks get a chance to run while the lock is held.
asio::awaitable<void> yield() {
    // Posting to its own executor makes the coroutine resume only after the handlers already
    // queued there have run.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncMutex, GrantsInArrivalOrderAcrossTwoExecutorsEachResumingOnItsOwn) {
    // Both io_contexts are driven from this thread so that the arrival order is exactly known.
    asio::io_context contexts[2];
    AsyncMutex mutex;
    // While this guard holds the lock, every co_await lock() has to queue.
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);

    constexpr int kWaiters = 16;
    std::vector<int> order;
    int inside = 0;
    int overlaps = 0;
    int off_executor = 0;
    for (int i = 0; i < kWaiters; ++i) {
        // Waiters alternate between the two contexts, so consecutive grants cross executors.
        asio::io_context& own = contexts[i % 2];
        asio::co_spawn(
            own,
            [&, i]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                EXPECT_TRUE(guard);
                // A grant made from the other context's thread must still resume the waiter on its
                // own executor.
                if (!own.get_executor().running_in_this_thread()) ++off_executor;
                // The two yields inside give every other ready task a chance to run, so any broken
                // exclusion would show up here as an overlap.
                overlaps += inside++ > 0;
                order.push_back(i);
                co_await yield();
                co_await yield();
                --inside;
            },
            rethrow);
        // poll runs the new task until it suspends in lock(), so waiter i joins the queue before
        // waiter i + 1.
        own.poll(); // the waiter is now queued
    }
    EXPECT_FALSE(mutex.try_lock()) << "waiters are queued";
    // Releasing the lock hands it to the first waiter in the queue.
    holder.reset();
    // A context stops once it runs out of work, so the loop ends when every waiter has finished on
    // both contexts.
    while (!contexts[0].stopped() || !contexts[1].stopped()) {
        contexts[0].poll();
        contexts[1].poll();
    }

    std::vector<int> expected(kWaiters);
    for (int i = 0; i < kWaiters; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(off_executor, 0);
    EXPECT_TRUE(mutex.try_lock()) << "free again once every guard is gone";
}

TEST(AsyncMutex, ExcludesTasksOnTwoThreads) {
    AsyncMutex mutex;
    IoThread first;
    IoThread second;
    long counter = 0; // deliberately unsynchronised: only the mutex protects it
    constexpr int kRounds = 500;
    const auto worker = [&](std::thread::id own) -> asio::awaitable<void> {
        for (int i = 0; i < kRounds; ++i) {
            auto guard = co_await mutex.lock();
            EXPECT_EQ(std::this_thread::get_id(), own);
            // Reading, yielding and then writing would lose updates if two tasks held the lock at
            // once.
            const long seen = counter;
            co_await yield();
            counter = seen + 1;
        }
    };
    // Three workers on each thread make six in all, hence 6 * kRounds increments.
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(first.context(), worker(first.thread_id()), rethrow);
        asio::co_spawn(second.context(), worker(second.thread_id()), rethrow);
    }
    first.finish();
    second.finish();
    EXPECT_EQ(counter, 6 * kRounds);
}

TEST(AsyncMutex, CancelledWaiterStepsOutOfTheQueue) {
    asio::io_context context;
    AsyncMutex mutex;
    CancellationToken token;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);

    std::optional<std::size_t> raced;
    // The || operator races the lock against the token; index 0 would mean the lock won and index
    // 1 means the cancel did.
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> { raced = (co_await (mutex.lock() || token.async_wait())).index(); },
        rethrow);
    bool second_got_it = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            second_got_it = guard.owns_lock();
        },
        rethrow);
    context.poll();
    // The waiter is already queued, so the cancel has to remove it from the queue; otherwise the
    // next release would go to a task that has stopped waiting.
    token.cancel();
    context.poll();
    EXPECT_EQ(raced, 1u) << "the token won";
    holder.reset();
    context.run();
    EXPECT_TRUE(second_got_it);
    // Every guard is gone, so the lock is free again.
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, GrantToATaskThatDiesWithItsIoContextPassesOn) {
    asio::io_context survivor;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    bool survivor_got_it = false;
    {
        asio::io_context doomed;
        asio::co_spawn(
            doomed, [&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); }, rethrow);
        // The doomed task queues first, so the release below grants the lock to it.
        doomed.poll();
        asio::co_spawn(
            survivor,
            [&]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                survivor_got_it = guard.owns_lock();
            },
            rethrow);
        survivor.poll();
        holder.reset(); // granted to the doomed task, which never runs again
    }
    // Destroying the doomed context at the end of the block destroys the task together with its
    // grant, and the lock must then reach the survivor.
    survivor.run();
    EXPECT_TRUE(survivor_got_it);
}

} // namespace
} // namespace quarvane

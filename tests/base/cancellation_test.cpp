/*
 * Checks CancellationToken, a cancel flag that all copies of a token share and that stays set once
 * set. Threads block on it with wait or wait_for, coroutines with co_await async_wait, and
 * detail::Waker objects register through wake_on_cancel. A cancel wakes each of them, and a wait
 * that begins after the cancel returns at once. Further tests pin how wait_for treats durations
 * too large or below zero, and show that a task parked on the token and destroyed with its
 * io_context is left alone by a later cancel.
 */
#include "core/base/cancellation.h"
#include "tests/base/io_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ratio>
#include <thread>
#include <vector>

namespace quarvane {
namespace {

using namespace std::chrono_literals;
using quarvane::test_support::IoThread;
using quarvane::test_support::rethrow;

TEST(CancellationToken, CopiesShareOneFlagThatStaysSet) {
    CancellationToken token;
    CancellationToken copy = token;
    EXPECT_FALSE(copy.is_cancelled());
    { CancelOnDrop guard(token); }
    EXPECT_TRUE(copy.is_cancelled());
    copy.cancel(); // a second cancel is harmless
    EXPECT_TRUE(token.is_cancelled());
    // A cancelled token makes even a zero timeout report true.
    EXPECT_TRUE(token.wait_for(0s));
    EXPECT_FALSE(CancellationToken().is_cancelled()) << "a fresh token is a new flag";
}

TEST(CancellationToken, CancelWakesEveryBlockedThread) {
    CancellationToken token;
    // On a token nobody cancels, wait_for returns false once the timeout expires.
    EXPECT_FALSE(token.wait_for(20ms));
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            token.wait();
            ++woken;
        });
    }
    waiters.emplace_back([&] {
        // nanoseconds::max must not overflow into a deadline already past; this waiter only counts
        // if the wait ends with the cancel.
        if (token.wait_for(std::chrono::nanoseconds::max())) ++woken;
    });
    // Gives the waiters time to block first. One that has not yet blocked still sees the flag,
    // because it stays set.
    std::this_thread::sleep_for(10ms);
    token.cancel();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, 4);
}

// Timeouts past what the clock holds in nanoseconds wait for the cancel, whatever their unit; those
// below zero do not wait at all.
TEST(CancellationToken, TimeoutsSaturateOnTheirWayToTheClock) {
    using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
    // name appears in the failure trace; wait runs one form of wait_for against a given token.
    struct Case {
        const char* name;
        std::function<bool(const CancellationToken&)> wait;
    };
    const std::vector<Case> endless = {
        {"a million days", [](const CancellationToken& t) { return t.wait_for(Days(1'000'000)); }},
        {"seconds::max", [](const CancellationToken& t) { return t.wait_for(std::chrono::seconds::max()); }},
        {"hours::max", [](const CancellationToken& t) { return t.wait_for(std::chrono::hours::max()); }},
        {"300 years of milliseconds",
         [](const CancellationToken& t) { return t.wait_for(std::chrono::milliseconds(9'467'280'000'000)); }},
    };
    for (const Case& c : endless) {
        SCOPED_TRACE(c.name);
        CancellationToken token;
        std::atomic<bool> returned{false};
        std::atomic<bool> cancelled{false};
        std::thread waiter([&] {
            cancelled = c.wait(token);
            returned = true;
        });
        // After 50 ms the waiter must still be blocked; returning early would mean the huge
        // timeout had wrapped round into the past.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(returned) << "the wait took its deadline as already past";
        token.cancel();
        waiter.join();
        EXPECT_TRUE(cancelled);
    }
    const std::vector<Case> none = {
        {"seconds::min", [](const CancellationToken& t) { return t.wait_for(std::chrono::seconds::min()); }},
        {"nanoseconds::min",
         [](const CancellationToken& t) { return t.wait_for(std::chrono::nanoseconds::min()); }},
        {"minus one hour", [](const CancellationToken& t) { return t.wait_for(-1h); }},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        // A negative timeout returns at once, reporting only whether the token is already
        // cancelled.
        EXPECT_FALSE(c.wait(CancellationToken()));
        CancellationToken cancelled;
        cancelled.cancel();
        EXPECT_TRUE(c.wait(cancelled));
    }
}

TEST(CancellationToken, CancelResumesTasksOnTwoIoContextsEachOnItsOwnThread) {
    CancellationToken token;
    IoThread first;
    IoThread second;
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::thread::id>> resumed; // (expected, actual)
    const auto waiter = [&](std::thread::id own) -> asio::awaitable<void> {
        co_await token.async_wait();
        std::lock_guard lock(mutex);
        resumed.emplace_back(own, std::this_thread::get_id());
    };
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(first.context(), waiter(first.thread_id()), rethrow);
        asio::co_spawn(second.context(), waiter(second.thread_id()), rethrow);
    }
    // Before the cancel, no waiter may resume.
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(resumed.empty());
    }
    token.cancel();
    // finish returns once the context's tasks are done, so all six resumptions have been recorded
    // by then.
    first.finish(); // returns once its tasks are done
    second.finish();
    ASSERT_EQ(resumed.size(), 6u);
    for (const auto& [own, actual] : resumed)
        EXPECT_EQ(own, actual);

    // Waiting on a token already cancelled completes at once.
    asio::io_context context;
    bool done = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            co_await token.async_wait();
            done = true;
        },
        rethrow);
    // run returns because the wait completes without suspending for good.
    context.run();
    EXPECT_TRUE(done);
}

TEST(CancellationToken, ParkedTaskDestroyedWithItsIoContextLeavesTheTokenUsable) {
    CancellationToken token;
    {
        asio::io_context context;
        // The task parks on the token, and destroying the context destroys the parked task.
        asio::co_spawn(context, token.async_wait(), rethrow);
        context.poll();
    }
    token.cancel(); // must not touch the destroyed task
    EXPECT_TRUE(token.is_cancelled());
}

struct CountingWaker final : detail::Waker {
    // Counts wake calls, which shows how many times a cancel reached this waker.
    std::atomic<int> wakes{0};
    void wake() override { ++wakes; }
};

TEST(CancellationToken, WakeOnCancelWakesOnceWhileItsGuardLives) {
    CancellationToken token;
    CountingWaker kept;
    CountingWaker dropped;
    // The registration lasts while the returned guard lives; "dropped" has its guard destroyed at
    // once.
    auto guard = token.wake_on_cancel(kept);
    { auto gone = token.wake_on_cancel(dropped); }
    EXPECT_EQ(kept.wakes, 0);
    token.cancel();
    // A second cancel must not wake a registered waker again.
    token.cancel();
    EXPECT_EQ(kept.wakes, 1);
    EXPECT_EQ(dropped.wakes, 0) << "no wake after its guard is gone";

    CountingWaker late;
    // Registering with a token already cancelled wakes at once.
    auto late_guard = token.wake_on_cancel(late);
    EXPECT_EQ(late.wakes, 1) << "a token already cancelled wakes at once";
}

} // namespace
} // namespace quarvane

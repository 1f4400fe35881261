/*
 * Tests spawn_thread and its JoinHandle. join returns either the thread's value or, if the thread
 * ended through broken_invariant, that message as the error; the message is also printed to
 * standard error. Whatever the thread's function captured, such as a channel end, is released when
 * the thread ends, before any join. Destroying an unjoined handle waits for the thread, and
 * joining twice or joining an empty handle throws BrokenInvariant.
 */
#include "core/base/async_recv.h"
#include "core/base/channel.h"
#include "core/base/task.h"
#include "core/base/thread.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace quarvane {
namespace {

using namespace std::chrono_literals;

TEST(SpawnThread, JoinYieldsTheThreadsValue) {
    // A move-only result passes through join, which then leaves the handle no longer joinable.
    auto handle = spawn_thread([] { return std::make_unique<std::string>("built"); });
    auto result = handle.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(**result, "built");
    EXPECT_FALSE(handle.joinable());

    int ran = 0;
    // A void function still gives a join result with a value.
    auto void_handle = spawn_thread([&ran] { ran = 1; });
    EXPECT_TRUE(void_handle.join().has_value());
    EXPECT_EQ(ran, 1);
}

TEST(SpawnThread, BrokenInvariantEndsTheThreadReleasesItsChannelsAndBecomesTheJoinError) {
    auto [tx, rx] = make_channel<int>();
    ::testing::internal::CaptureStderr();
    // The function has no normal return; it ends in broken_invariant after one send.
    auto handle = spawn_thread([tx = std::move(tx)]() -> int {
        tx.must_send(1);
        broken_invariant("index 9 out of range 4");
    });

    // The thread's sender goes with it: the receiver drains and then sees the channel closed, before
    // anyone joins.
    EXPECT_EQ(rx.recv(), 1);
    // The second recv sees the channel closed because the sender was captured by the thread and
    // went with it.
    EXPECT_EQ(rx.recv(), std::nullopt);
    // The test polls is_finished for up to ten seconds instead of joining, so the thread must have
    // finished on its own.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!handle.is_finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(handle.is_finished());

    auto result = handle.join();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "index 9 out of range 4");
    // The message is printed to standard error followed by one newline.
    EXPECT_EQ(printed, "index 9 out of range 4\n");
}

TEST(SpawnThread, VoidThreadEndedByABrokenInvariantReportsIt) {
    ::testing::internal::CaptureStderr();
    auto result = spawn_thread([] { broken_invariant("unexpected empty value"); }).join();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unexpected empty value");
}

// The broken invariant is raised inside a coroutine. With rethrow_task_failure as the completion
// handler, the test expects the join to report "negative count" and not the value 1.
TEST(SpawnThread, BrokenInvariantInsideATaskEndsTheThreadRunningItsIoContext) {
    auto [tx, rx] = make_channel<int>();
    ::testing::internal::CaptureStderr();
    auto handle = spawn_thread([rx = std::move(rx)]() mutable {
        asio::io_context context;
        asio::co_spawn(
            context,
            [](Receiver<int> rx) -> asio::awaitable<int> {
                while (auto message = co_await rx.async_recv()) {
                    if (*message < 0) broken_invariant("negative count");
                }
                co_return 0;
            }(std::move(rx)),
            rethrow_task_failure);
        context.run();
        return 1;
    });
    ASSERT_TRUE(tx.send(3));
    // The 3 passes the check, and the -3 triggers the broken invariant.
    ASSERT_TRUE(tx.send(-3));
    auto result = handle.join();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "negative count");
    // The Receiver was moved into the coroutine, so once the thread ends nothing receives and send
    // fails.
    EXPECT_FALSE(tx.send(4)) << "the receiver died with the task";
}

TEST(SpawnThread, DestroyingAnUnjoinedHandleWaitsForTheThread) {
    // The owner's order: close the channel that keeps the thread alive, then let the handle go.
    std::atomic<bool> finished{false};
    {
        auto [tx, rx] = make_channel<int>();
        // The thread leaves its loop only when recv reports the channel closed, then sleeps 20 ms
        // before setting the flag.
        auto handle = spawn_thread([rx = std::move(rx), &finished]() mutable {
            while (rx.recv()) {
            }
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        { auto closing = std::move(tx); }
    }
    // The flag can only be set if the handle's destructor at the end of the scope waited out the
    // sleep.
    EXPECT_TRUE(finished);
}

TEST(SpawnThread, MisusedHandlesAreBrokenInvariants) {
    auto handle = spawn_thread([] { return 1; });
    EXPECT_EQ(handle.join(), 1);
    // A second join on the same handle throws, as does a join on a default-constructed handle.
    EXPECT_THROW(handle.join(), BrokenInvariant);
    JoinHandle<int> empty;
    EXPECT_THROW(empty.join(), BrokenInvariant);
}

} // namespace
} // namespace quarvane

#pragma once

// The one way a coroutine of ours parks until another thread (or task) lets it go. The channel, the
// cancellation token and the async mutex all build their awaitable paths on it.
//
// The parked coroutine waits on a steady_timer of its own executor. Waking sets that timer's expiry
// into the past by a handler posted to the same executor, so the coroutine always resumes on its own
// executor (never on the waking thread), a wake that arrives before the wait starts is not lost, and
// Asio's per-operation cancellation (for instance from `||` of awaitable_operators) reaches the wait.
// Because the wait is an ordinary timer operation, destroying the io_context destroys the parked
// coroutine's frame too, whose guards then unregister it from the primitive.
//
// Requirements: the waiting coroutine's executor runs its handlers one at a time (an io_context run
// by one thread, or a strand).

#include "core/base/waker.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <system_error>

namespace quarvane::detail {

class AsyncWakeup final : public Waker, public std::enable_shared_from_this<AsyncWakeup> {
public:
    explicit AsyncWakeup(const asio::any_io_executor& executor)
        : timer_(executor, std::chrono::steady_clock::time_point::max()) {}

    AsyncWakeup(const AsyncWakeup&) = delete;
    AsyncWakeup& operator=(const AsyncWakeup&) = delete;

    // Lets the waiting coroutine go. Safe from any thread. Callers hold the lock of the primitive
    // that registered this wakeup, which keeps the owning frame (and with it the executor's
    // io_context) alive for the duration of the post.
    void wake() override {
        asio::post(timer_.get_executor(), [self = shared_from_this()] {
            // The steady clock's epoch lies in the past: a pending wait completes now, a later one
            // at once.
            self->timer_.expires_at(std::chrono::steady_clock::time_point{});
        });
    }

    // Waits for wake() or for the awaiting task's cancellation. Call only when the task is not
    // already cancelled (see task_cancelled()), since Asio then refuses to start the wait.
    asio::awaitable<void> wait() {
        std::error_code ignored;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

private:
    asio::steady_timer timer_;
};

// True when the awaiting task has been asked to stop (terminal cancellation by default).
inline asio::awaitable<bool> task_cancelled() {
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace quarvane::detail

/*
 * Keeps one mutex-guarded flag shared by all copies of a token and wakes two kinds of waiter from
 * cancel(): threads blocked on the condition variable, and registered Wakers. The Wakers are the
 * AsyncWakeup of each parked async_wait and any waker given to wake_on_cancel. Wakers are added
 * under the lock and erased under it by a guard's destructor, so cancel() only calls wakers whose
 * guard is still alive.
 */
#include "core/base/cancellation.h"

#include <algorithm>

namespace quarvane {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    {
        std::lock_guard lock(state_->mutex);
        // A second cancel returns here, so each waker is woken at most once.
        if (state_->cancelled) return;
        state_->cancelled = true;
        for (detail::Waker* waiter : state_->waiters)
            waiter->wake();
        // Cleared so that guard destructors running later find nothing left to erase.
        state_->waiters.clear();
    }
    // Notifying after the unlock lets woken threads take the mutex without blocking on it at once.
    state_->cancelled_cv.notify_all();
}

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationToken::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->cancelled_cv.wait(lock, [&] { return state_->cancelled; });
}

bool CancellationToken::wait_until(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    return state_->cancelled_cv.wait_until(lock, deadline, [&] { return state_->cancelled; });
}

bool CancellationToken::wait_for_nanoseconds(std::chrono::nanoseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    // A zero or negative timeout still takes the lock once and reports the flag, since a deadline
    // already passed only checks the predicate.
    if (timeout <= Clock::duration::zero()) return wait_until(now);
    // now + timeout would overflow when timeout exceeds max() - now, so such a wait, e.g.
    // nanoseconds::max() from saturated_nanoseconds, gets the maximum time point and thus no
    // deadline.
    return wait_until(timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout);
}

CancellationToken::WakeOnCancel CancellationToken::wake_on_cancel(detail::Waker& waker) const {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) {
        waker.wake();
    } else {
        state_->waiters.push_back(&waker);
    }
    // The guard is returned even when the token is already cancelled; its destructor's erase then
    // finds nothing.
    return WakeOnCancel(state_, &waker);
}

CancellationToken::WakeOnCancel::~WakeOnCancel() {
    // A moved-from guard has a null state and must not touch the list.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    std::erase(state_->waiters, waker_);
}

asio::awaitable<void> CancellationToken::async_wait() const {
    return async_wait_on(state_);
}

asio::awaitable<void> CancellationToken::async_wait_on(std::shared_ptr<State> state) {
    // Asio refuses to start the timer wait of a task already cancelled, so that case returns
    // before registering.
    if (co_await detail::task_cancelled()) co_return;
    auto wakeup = std::make_shared<detail::AsyncWakeup>(co_await asio::this_coro::executor);
    bool already_cancelled = false;
    {
        std::lock_guard lock(state->mutex);
        already_cancelled = state->cancelled;
        // Checking the flag and registering under one lock keeps a cancel() from slipping between
        // them and being missed.
        if (!already_cancelled) state->waiters.push_back(wakeup.get());
    }
    if (already_cancelled) co_return;
    struct Unregister {
        State& state;
        detail::AsyncWakeup* wakeup;
        ~Unregister() {
            std::lock_guard lock(state.mutex);
            std::erase(state.waiters, wakeup);
        }
    } guard{*state, wakeup.get()};
    // One wake only: either cancel() or the task's own cancellation.
    co_await wakeup->wait();
}

} // namespace quarvane

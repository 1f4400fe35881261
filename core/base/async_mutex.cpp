#include "core/base/async_mutex.h"

#include <algorithm>
#include <utility>

namespace quarvane {

namespace detail {

void AsyncMutexState::release_locked() {
    if (waiters.empty()) {
        locked = false;
        return;
    }
    // Ownership moves to the first waiter without the lock ever being free, so nobody can overtake.
    AsyncMutexWaiter* next = waiters.front();
    waiters.pop_front();
    next->granted = true;
    next->wakeup->wake();
}

} // namespace detail

AsyncMutexGuard& AsyncMutexGuard::operator=(AsyncMutexGuard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
    }
    return *this;
}

void AsyncMutexGuard::unlock() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->release_locked();
    }
    state_.reset();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::AsyncMutexState>()) {}

std::optional<AsyncMutexGuard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return AsyncMutexGuard(state_);
}

asio::awaitable<AsyncMutexGuard> AsyncMutex::lock() {
    return lock_on(state_);
}

asio::awaitable<AsyncMutexGuard> AsyncMutex::lock_on(std::shared_ptr<detail::AsyncMutexState> state) {
    if (co_await detail::task_cancelled()) co_return AsyncMutexGuard();

    auto wakeup = std::make_shared<detail::AsyncWakeup>(co_await asio::this_coro::executor);
    detail::AsyncMutexWaiter waiter{wakeup.get()};
    bool acquired = false;
    {
        std::lock_guard lock(state->mutex);
        if (!state->locked) {
            state->locked = true;
            acquired = true;
        } else {
            state->waiters.push_back(&waiter);
        }
    }
    if (acquired) co_return AsyncMutexGuard(std::move(state));

    // Leaves the queue however the wait ends, including when the task's frame is destroyed with its
    // io_context: a waiter still queued steps out, a waiter granted but never resumed passes the
    // lock on. A granted waiter that resumes sets `taken` and owns the lock through its guard.
    struct Leave {
        detail::AsyncMutexState& state;
        detail::AsyncMutexWaiter& waiter;
        bool taken = false;
        ~Leave() {
            if (taken) return;
            std::lock_guard lock(state.mutex);
            if (waiter.granted) {
                state.release_locked();
            } else {
                std::erase(state.waiters, &waiter);
            }
        }
    } leave{*state, waiter};

    co_await wakeup->wait();
    {
        std::lock_guard lock(state->mutex);
        leave.taken = waiter.granted;
    }
    // Not granted: the wait ended because the task was cancelled; `leave` steps out of the queue.
    if (!leave.taken) co_return AsyncMutexGuard();
    co_return AsyncMutexGuard(state);
}

} // namespace quarvane

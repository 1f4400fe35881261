#pragma once

// A mutex for Asio tasks. `auto guard = co_await mutex.lock();` parks the task (no thread blocks,
// nothing spins) until the lock is its own. Waiters are served strictly in arrival order, from any
// number of executors: each grant is posted to the waiter's own executor. Destroying the guard (or
// calling unlock()) hands the lock straight to the next waiter.
//
// A task cancelled while it waits gets an empty guard (`!guard`) and does not hold the lock; a task
// that was already granted the lock when its cancellation arrived still gets a real guard.
// Awaiting tasks must run on an executor that runs one handler at a time (an io_context run by one
// thread, or a strand).

#include "core/base/async_wakeup.h"

#include <asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quarvane {

namespace detail {

struct AsyncMutexWaiter {
    AsyncWakeup* wakeup;
    bool granted = false;
};

struct AsyncMutexState {
    std::mutex mutex;
    bool locked = false;
    std::deque<AsyncMutexWaiter*> waiters;

    // With `mutex` held: passes the lock to the first waiter, or frees it.
    void release_locked();
};

} // namespace detail

class AsyncMutexGuard {
public:
    AsyncMutexGuard() = default; // holds nothing
    AsyncMutexGuard(const AsyncMutexGuard&) = delete;
    AsyncMutexGuard& operator=(const AsyncMutexGuard&) = delete;
    AsyncMutexGuard(AsyncMutexGuard&& other) noexcept = default;
    AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept;
    ~AsyncMutexGuard() { unlock(); }

    bool owns_lock() const { return state_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }

    // Releases the lock early; the guard then holds nothing.
    void unlock();

private:
    friend class AsyncMutex;
    explicit AsyncMutexGuard(std::shared_ptr<detail::AsyncMutexState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::AsyncMutexState> state_;
};

class AsyncMutex {
public:
    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Completes on the awaiting task's executor once the lock is the task's (or with an empty guard
    // if the task is cancelled first).
    asio::awaitable<AsyncMutexGuard> lock();

    // Takes the lock only if it is free and nobody waits for it.
    std::optional<AsyncMutexGuard> try_lock();

private:
    static asio::awaitable<AsyncMutexGuard> lock_on(std::shared_ptr<detail::AsyncMutexState> state);

    std::shared_ptr<detail::AsyncMutexState> state_;
};

} // namespace quarvane

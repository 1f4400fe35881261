/*
 * Counts a player's unhandled texts and bytes under one mutex: `take` adds a text, `give_back`
 * removes it and wakes the single parked coroutine once the count drops below either bound.
 */
#include "core/server/server_event.h"

#include "core/base/async_wakeup.h"

namespace quarvane::server {

bool InboundBudget::has_room() {
    std::lock_guard lock(mutex_);
    return !full_locked();
}

asio::awaitable<void> InboundBudget::wait_for_room() {
    if (co_await detail::task_cancelled()) co_return;
    auto wakeup = std::make_shared<detail::AsyncWakeup>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(mutex_);
        // Checking and registering under one lock means a `give_back` cannot make room unseen
        // between them.
        if (!full_locked()) co_return;
        waiter_ = wakeup.get();
    }
    struct Unregister {
        InboundBudget& budget;
        // Clears the registration however the wait ends, before `wakeup` is destroyed.
        ~Unregister() {
            std::lock_guard lock(budget.mutex_);
            budget.waiter_ = nullptr;
        }
    } guard{*this};
    // One wake only: either room or the task's own cancellation.
    co_await wakeup->wait();
}

void InboundBudget::take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    texts_ += 1;
    bytes_ += bytes;
}

void InboundBudget::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    texts_ -= 1;
    bytes_ -= bytes;
    if (waiter_ != nullptr && !full_locked()) {
        waiter_->wake();
        // Cleared so each registration is woken at most once.
        waiter_ = nullptr;
    }
}

} // namespace quarvane::server

#pragma once

// The awaitable receive of a channel (core/base/channel.h): `co_await rx.async_recv()` parks the
// calling Asio task and resumes it on its own executor. It honours Asio cancellation: under
// `rx.async_recv() || token.async_wait()` a receive that loses the race completes with
// AsyncRecvError::Cancelled and leaves the message queued. Awaiting tasks must run on an executor
// that runs one handler at a time (an io_context run by one thread, or a strand).

#include "core/base/async_wakeup.h"
#include "core/base/broken_invariant.h"
#include "core/base/channel.h"

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarvane {

enum class AsyncRecvError {
    Closed,
    Cancelled, // the waiting task was cancelled; nothing was taken from the channel
};

namespace detail {

template <class T>
asio::awaitable<std::expected<T, AsyncRecvError>> async_recv(std::shared_ptr<ChannelState<T>> state) {
    for (;;) {
        if (co_await task_cancelled()) co_return std::unexpected(AsyncRecvError::Cancelled);

        std::optional<T> value;
        bool closed = false;
        {
            std::lock_guard lock(state->mutex);
            if (!state->queue.empty()) {
                value.emplace(std::move(state->queue.front()));
                state->queue.pop_front();
            } else {
                closed = state->senders == 0 || !state->receiver_alive;
            }
        }
        if (value) co_return std::move(*value);
        if (closed) co_return std::unexpected(AsyncRecvError::Closed);

        // Declared before the guard, so that the guard unregisters it before it can be destroyed.
        auto wakeup = std::make_shared<AsyncWakeup>(co_await asio::this_coro::executor);
        struct Unregister {
            ChannelState<T>& state;
            AsyncWakeup* wakeup;
            ~Unregister() {
                std::lock_guard lock(state.mutex);
                if (state.waiter == wakeup) state.waiter = nullptr;
            }
        };
        bool parked = false;
        {
            std::lock_guard lock(state->mutex);
            // Look again: a sender may have come between the check above and now.
            if (state->queue.empty() && state->senders != 0 && state->receiver_alive) {
                if (state->waiter != nullptr) {
                    broken_invariant("two tasks wait on the same channel receiver");
                }
                state->waiter = wakeup.get();
                parked = true;
            }
        }
        if (parked) {
            Unregister guard{*state, wakeup.get()};
            co_await wakeup->wait();
        }
    }
}

} // namespace detail

// Completes on the awaiting task's executor with the next value, Closed once the channel is closed
// and drained, or Cancelled when the task is cancelled while it waits. The returned awaitable holds
// the channel by itself: the Receiver may be moved while it waits.
template <class T>
auto Receiver<T>::async_recv() {
    checked_state();
    return detail::async_recv<T>(state_);
}

} // namespace quarvane

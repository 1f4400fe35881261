#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quarvane::net::detail {

// Wakes the coroutines waiting for some condition of an object that lives on one thread. Waiters
// check their condition, wait, and check again; notify() wakes every current waiter.
class Notifier {
public:
    explicit Notifier(const asio::any_io_executor& executor)
        : timer_(executor, asio::steady_timer::time_point::max()) {}

    asio::awaitable<void> wait() {
        std::error_code ec;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

    void notify() { timer_.cancel(); }

private:
    asio::steady_timer timer_;
};

// True once the awaiting coroutine's caller has asked it to stop (for instance the losing side of
// an `||` race).
inline asio::awaitable<bool> cancellation_requested() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace quarvane::net::detail

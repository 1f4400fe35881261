#pragma once

// A shared cancellation signal. Copies of a CancellationToken share one flag; cancel() sets it for
// good and wakes every waiter: threads blocked in wait()/wait_until()/wait_for(), and Asio tasks
// parked in async_wait(), each resumed on its own executor. Tasks usually race it against their
// work: `co_await (token.async_wait() || rx.async_recv())`.
// Awaiting tasks must run on an executor that runs one handler at a time (an io_context run by one
// thread, or a strand).

#include "core/base/async_wakeup.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ratio>
#include <type_traits>
#include <vector>

namespace quarvane {

class CancellationToken {
    struct State;

public:
    // A fresh token, not cancelled.
    CancellationToken();

    void cancel() const;
    bool is_cancelled() const;

    // Blocks until the token is cancelled.
    void wait() const;
    // Blocks until the token is cancelled or the deadline passes; true when cancelled.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const;
    // As wait_until(now + timeout), for a timeout in any unit of whole ticks. The timeout saturates on
    // its way to the clock: one too long for it (centuries, seconds::max()) waits without deadline, and
    // one below zero does not wait.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
        return wait_for_nanoseconds(saturated_nanoseconds(timeout));
    }

    // For Asio tasks: completes on the awaiting task's executor once the token is cancelled, or
    // when the awaiting task itself is cancelled (for instance as the losing side of `||`).
    asio::awaitable<void> async_wait() const;

    // Calls `waker.wake()` once when the token is cancelled (at once when it already is), for as long
    // as the returned guard lives. wake() runs with the token's lock held: it must be quick and must
    // not use the token. For blocking waits of other kinds (a poll on sockets) that a cancellation
    // should cut short.
    class WakeOnCancel {
    public:
        WakeOnCancel(WakeOnCancel&& other) noexcept : state_(std::move(other.state_)), waker_(other.waker_) {}
        WakeOnCancel& operator=(const WakeOnCancel&) = delete;
        ~WakeOnCancel();

    private:
        friend class CancellationToken;
        WakeOnCancel(std::shared_ptr<CancellationToken::State> state, detail::Waker* waker)
            : state_(std::move(state)), waker_(waker) {}
        std::shared_ptr<CancellationToken::State> state_;
        detail::Waker* waker_;
    };
    [[nodiscard]] WakeOnCancel wake_on_cancel(detail::Waker& waker) const;

private:
    template <class Rep, class Period>
    static std::chrono::nanoseconds saturated_nanoseconds(std::chrono::duration<Rep, Period> timeout) {
        static_assert(std::is_integral_v<Rep> && std::is_signed_v<Rep>, "a signed count of ticks");
        using std::chrono::nanoseconds;
        if constexpr (std::ratio_less_equal_v<Period, std::nano>) {
            return std::chrono::duration_cast<nanoseconds>(timeout);
        } else {
            // The bounds in the timeout's own unit, cut toward zero, so that they convert back exactly.
            using Wide = std::chrono::duration<std::common_type_t<Rep, std::int64_t>, Period>;
            constexpr Wide upper = std::chrono::duration_cast<Wide>(nanoseconds::max());
            constexpr Wide lower = std::chrono::duration_cast<Wide>(nanoseconds::min());
            const Wide wide = timeout;
            if (wide > upper) return nanoseconds::max();
            if (wide < lower) return nanoseconds::min();
            return std::chrono::duration_cast<nanoseconds>(wide);
        }
    }
    bool wait_for_nanoseconds(std::chrono::nanoseconds timeout) const;

    struct State {
        std::mutex mutex;
        std::condition_variable cancelled_cv;
        bool cancelled = false;
        std::vector<detail::Waker*> waiters;
    };

    static asio::awaitable<void> async_wait_on(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

// Cancels its token when destroyed: ties a token to the lifetime of a handle or a task.
class CancelOnDrop {
public:
    explicit CancelOnDrop(CancellationToken token) : token_(std::move(token)) {}
    CancelOnDrop(const CancelOnDrop&) = delete;
    CancelOnDrop& operator=(const CancelOnDrop&) = delete;
    ~CancelOnDrop() { token_.cancel(); }

    const CancellationToken& token() const { return token_; }

private:
    CancellationToken token_;
};

} // namespace quarvane

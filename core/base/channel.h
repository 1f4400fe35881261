#pragma once

// An unbounded multi-producer, single-consumer channel, shared by plain threads and Asio tasks.
//
//   auto [tx, rx] = make_channel<Msg>();
//
// Senders are copyable; the channel closes when the last one is destroyed. The one receiver is
// move-only; it drains what is queued and then reports the channel closed. Once the receiver is gone
// every send fails and hands the value back, and whatever was still queued is destroyed at once (so
// senders of other channels carried inside queued messages are released).
//
// Receiving: recv() blocks, recv_until()/recv_for() block up to a deadline, try_recv() never blocks,
// and `co_await rx.async_recv()` parks the calling Asio task (core/base/async_recv.h, which alone
// brings in Asio). One receiver means one waiter at a time: do not wait on the same receiver from two
// places at once.

#include "core/base/broken_invariant.h"
#include "core/base/waker.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarvane {

// The value of a send that failed because the receiver is gone.
template <class T>
struct SendError {
    T value;
};

enum class TryRecvError {
    Empty,  // nothing queued, senders remain
    Closed, // nothing queued and every sender is gone
};

enum class RecvTimeoutError {
    Timeout,
    Closed,
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    Waker* waiter = nullptr; // the receiving task parked in async_recv, if any

    // With `mutex` held.
    void wake_waiter() {
        if (waiter != nullptr) {
            waiter->wake();
            waiter = nullptr;
        }
    }
};

} // namespace detail

template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    Sender clone() const { return *this; }

    // Queues the value, or hands it back when the receiver is gone. Never blocks.
    std::expected<void, SendError<T>> send(T value) const {
        if (!state_) broken_invariant("send on a moved-from channel sender");
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
            state_->queue.push_back(std::move(value));
            state_->wake_waiter();
        }
        state_->ready.notify_one();
        return {};
    }

    // A send whose failure is a broken invariant: for internal channels whose receiver outlives
    // every sender while the program is sound.
    void must_send(T value) const {
        if (!send(std::move(value))) broken_invariant("send on a closed channel: the receiver is gone");
    }

    // True once the receiver is gone (every later send fails).
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() noexcept {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
            if (last) state_->wake_waiter();
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Blocks until a value arrives; nothing once the channel is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(checked_state().mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked();
    }

    // Blocks until a value arrives, the channel is closed and drained, or the deadline passes.
    std::expected<T, RecvTimeoutError> recv_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(checked_state().mutex);
        if (!state_->ready.wait_until(lock, deadline,
                                      [&] { return !state_->queue.empty() || state_->senders == 0; })) {
            return std::unexpected(RecvTimeoutError::Timeout);
        }
        if (auto value = take_locked()) return std::move(*value);
        return std::unexpected(RecvTimeoutError::Closed);
    }

    // As recv_until(now + timeout); a timeout too large to add to the clock waits without deadline.
    std::expected<T, RecvTimeoutError> recv_for(std::chrono::nanoseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline =
            timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
        return recv_until(deadline);
    }

    std::expected<T, TryRecvError> try_recv() {
        std::lock_guard lock(checked_state().mutex);
        if (auto value = take_locked()) return std::move(*value);
        return std::unexpected(state_->senders == 0 ? TryRecvError::Closed : TryRecvError::Empty);
    }

    // For Asio tasks: an awaitable of std::expected<T, AsyncRecvError>, defined in
    // core/base/async_recv.h (include that header to co_await it).
    auto async_recv();

    // True when every sender is gone and nothing is left to receive.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    detail::ChannelState<T>& checked_state() const {
        if (!state_) broken_invariant("receive on a moved-from channel receiver");
        return *state_;
    }

    std::optional<T> take_locked() {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    void close() noexcept {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
            state_->wake_waiter();
        }
        state_.reset();
        // `dropped` is destroyed here, outside the lock: queued values may own senders of this very
        // channel.
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

} // namespace quarvane

#pragma once

// Starting threads. spawn_thread(fn) runs fn on a new thread and returns its JoinHandle; join()
// yields fn's value, or the message of the BrokenInvariant that ended the thread. In that case the
// thread has printed the message on stderr and, before its handle sees the result, destroyed fn and
// everything fn owned: senders it held are gone, so its peers see those channels close even before
// anyone joins.
//
// A JoinHandle destroyed without join() joins the thread (and discards its result) rather than
// detaching it, so no thread outlives the state its owner tears down. Owners therefore close the
// channels that keep the thread running first (for example by destroying the control sender) and
// join, or destroy the handle, afterwards. detach() is there for threads that must be left to
// finish on their own.
//
// Only BrokenInvariant is caught; any other exception escaping a thread ends the program.

#include "core/base/broken_invariant.h"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace quarvane {

namespace detail {

void report_broken_invariant(const std::string& message);

template <class T>
struct ThreadOutcome {
    std::optional<std::expected<T, std::string>> result;
    std::atomic<bool> finished{false};
};

} // namespace detail

template <class T>
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            if (thread_.joinable()) thread_.join();
            thread_ = std::move(other.thread_);
            outcome_ = std::move(other.outcome_);
        }
        return *this;
    }
    ~JoinHandle() {
        if (thread_.joinable()) thread_.join();
    }

    // Waits for the thread to end. Joining twice, or a detached or empty handle, is a broken
    // invariant.
    std::expected<T, std::string> join() {
        if (!thread_.joinable()) broken_invariant("join of a thread that was already joined or detached");
        thread_.join();
        std::expected<T, std::string> result = std::move(*outcome_->result);
        outcome_.reset();
        return result;
    }

    bool joinable() const { return thread_.joinable(); }

    // True once the thread has finished (its result is ready and join() will not wait for long).
    bool is_finished() const { return outcome_ && outcome_->finished.load(std::memory_order_acquire); }

    void detach() {
        if (thread_.joinable()) thread_.detach();
        outcome_.reset();
    }

private:
    template <class F>
    friend auto spawn_thread(F&& fn) -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>>;

    JoinHandle(std::thread thread, std::shared_ptr<detail::ThreadOutcome<T>> outcome)
        : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

    std::thread thread_;
    std::shared_ptr<detail::ThreadOutcome<T>> outcome_;
};

// Runs fn() on a new, unnamed thread with the default stack size. fn is moved (or copied) into the
// thread; it must return a value (not a reference) or void.
template <class F>
auto spawn_thread(F&& fn) -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>> {
    using Fn = std::decay_t<F>;
    using T = std::invoke_result_t<Fn&>;
    static_assert(!std::is_reference_v<T>, "a thread returns a value, not a reference");

    auto outcome = std::make_shared<detail::ThreadOutcome<T>>();
    std::thread thread([outcome, body = std::optional<Fn>(std::forward<F>(fn))]() mutable {
        std::optional<std::expected<T, std::string>> result;
        try {
            if constexpr (std::is_void_v<T>) {
                std::invoke(*body);
                result.emplace();
            } else {
                result.emplace(std::invoke(*body));
            }
        } catch (const BrokenInvariant& e) {
            detail::report_broken_invariant(e.message());
            result.emplace(std::unexpect, e.message());
        }
        // Release what the thread owns before its owner can see the outcome.
        body.reset();
        outcome->result = std::move(result);
        outcome->finished.store(true, std::memory_order_release);
    });
    return JoinHandle<T>(std::move(thread), std::move(outcome));
}

} // namespace quarvane

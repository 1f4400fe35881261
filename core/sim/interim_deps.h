#pragma once

// Stand-ins for pieces that other branches are still writing (channels, spawned threads, tile positions
// and the shared enumerations). Everything here is replaced by the real core/base facilities when they
// land; the simulation refers to these only through the aliases in core/sim/deps.h.

#include "core/base/broken_invariant.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace quarvane::sim::interim {

struct TilePos {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TilePos&, const TilePos&) = default;
    friend auto operator<=>(const TilePos&, const TilePos&) = default;
};

struct TilePosHash {
    std::size_t operator()(const TilePos& p) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(p.x)) << 32) | std::uint32_t(p.y));
    }
};

enum class ZoneType : std::uint8_t { Residential, Commercial, Industrial };
enum class UtilId : std::uint8_t { Water, Sewer, Power };
enum class TransitMode : std::uint8_t { GroundWalk, GroundCar, GroundBus, GroundTruck, Pushcart, Subway };
enum class SurveyMarketType : std::uint8_t { Passenger, Freight };

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

struct Closed {};
struct TimedOut {};

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone.
    [[nodiscard]] bool send(T value) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->ready.notify_one();
        return true;
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // Waits for a message until `deadline` (none: for ever); Closed once every sender is gone and the
    // queue is drained.
    std::variant<T, TimedOut, Closed>
    recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(state_->mutex);
        for (;;) {
            if (!state_->queue.empty()) {
                T v = std::move(state_->queue.front());
                state_->queue.pop_front();
                return v;
            }
            if (state_->senders == 0) return Closed{};
            if (!deadline) {
                state_->ready.wait(lock);
            } else if (state_->ready.wait_until(lock, *deadline) == std::cv_status::timeout &&
                       state_->queue.empty() && state_->senders != 0) {
                return TimedOut{};
            }
        }
    }
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }

private:
    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto s = std::make_shared<ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

// A spawned thread whose join yields its value or the broken-invariant message that ended it.
template <class T>
class JoinHandle {
public:
    explicit JoinHandle(std::thread t, std::future<std::expected<T, std::string>> f)
        : thread_(std::move(t)), result_(std::move(f)) {}
    JoinHandle(JoinHandle&&) noexcept = default;
    ~JoinHandle() {
        if (thread_.joinable()) thread_.detach();
    }
    std::expected<T, std::string> join() {
        thread_.join();
        return result_.get();
    }

private:
    std::thread thread_;
    std::future<std::expected<T, std::string>> result_;
};

template <class F>
JoinHandle<std::monostate> spawn(F body) {
    std::promise<std::expected<std::monostate, std::string>> promise;
    auto future = promise.get_future();
    std::thread t([body = std::move(body), promise = std::move(promise)]() mutable {
        try {
            body();
            promise.set_value(std::monostate{});
        } catch (const BrokenInvariant& e) {
            std::fprintf(stderr, "%s\n", e.what());
            promise.set_value(std::unexpected(e.message()));
        }
    });
    return JoinHandle<std::monostate>(std::move(t), std::move(future));
}

} // namespace quarvane::sim::interim

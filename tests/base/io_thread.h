#pragma once

// An io_context run by a thread of its own, for tests that need tasks on another thread.

#include "core/base/task.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <optional>
#include <thread>

namespace quarvane::test_support {

// A task that throws fails the whole test binary loudly.
inline constexpr RethrowTaskFailure rethrow = rethrow_task_failure;

class IoThread {
public:
    IoThread() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;
    ~IoThread() { finish(); }

    asio::io_context& context() { return context_; }
    std::thread::id thread_id() const { return thread_.get_id(); }

    // Lets run() return once the spawned tasks are done, and waits for that.
    void finish() {
        work_.reset();
        if (thread_.joinable()) thread_.join();
    }

private:
    asio::io_context context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
};

} // namespace quarvane::test_support

#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace quarvane::net::testing {

// Runs `body` on a fresh io_context until it finishes, failing the test after `limit`.
template <typename Body>
void run_async(Body body, std::chrono::seconds limit = std::chrono::seconds(20)) {
    asio::io_context io;
    bool done = false;
    std::exception_ptr failure;
    asio::co_spawn(io, body(io.get_executor()), [&](std::exception_ptr e) {
        done = true;
        failure = e;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        io.run_for(std::chrono::milliseconds(50));
        if (io.stopped()) io.restart();
    }
    ASSERT_TRUE(done) << "test body did not finish in time";
    if (failure) std::rethrow_exception(failure);
}

} // namespace quarvane::net::testing

// gtest's ASSERT_* return from the function, which a coroutine cannot do.
#define CO_ASSERT(condition)                                                                                 \
    if (!(condition)) {                                                                                      \
        ADD_FAILURE() << "assertion failed: " #condition;                                                    \
        co_return;                                                                                           \
    }

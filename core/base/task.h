#pragma once

// Completion for asio::co_spawn of our tasks:
//
//   asio::co_spawn(context, serve(...), rethrow_task_failure);
//
// It rethrows whatever a task let escape out of io_context::run(), so that a broken invariant inside
// a task ends the task's thread through that thread's entry point (see thread.h) and reaches its join
// handle. asio::detached would swallow it silently instead.

#include <exception>

namespace quarvane {

struct RethrowTaskFailure {
    template <class... Result>
    void operator()(std::exception_ptr failure, Result&&...) const {
        if (failure) std::rethrow_exception(failure);
    }
};

inline constexpr RethrowTaskFailure rethrow_task_failure{};

} // namespace quarvane

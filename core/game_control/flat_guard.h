#pragma once

// The flat functions never let an exception out: a broken invariant on the main thread ends the
// program with its message, as it would end any other thread.

#include "core/base/broken_invariant.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

namespace quarvane::game_control {

[[noreturn]] void stop_main_thread(const char* message) noexcept;

template <class F>
auto flat_guard(F&& fn) noexcept -> decltype(std::forward<F>(fn)()) {
    try {
        return std::forward<F>(fn)();
    } catch (const BrokenInvariant& e) {
        stop_main_thread(e.what());
    } catch (const std::bad_alloc&) {
        stop_main_thread("memory allocation failed");
    }
}

} // namespace quarvane::game_control

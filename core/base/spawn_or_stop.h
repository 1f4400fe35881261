#pragma once

// Starting a thread the program cannot go on without.

#include "core/base/broken_invariant.h"
#include "core/base/thread.h"

#include <system_error>
#include <utility>

namespace quarvane {

// spawn_thread, where the system's refusal to start one more thread is a broken invariant of the
// calling thread.
template <class F>
auto spawn_or_stop(F&& fn) {
    try {
        return spawn_thread(std::forward<F>(fn));
    } catch (const std::system_error&) {
        broken_invariant("failed to spawn thread");
    }
}

} // namespace quarvane

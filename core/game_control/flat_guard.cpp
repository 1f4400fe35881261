/*
 * Writes the stop message to standard error and flushes it before aborting, so the line survives
 * the abort.
 */
#include "core/game_control/flat_guard.h"

namespace quarvane::game_control {

void stop_main_thread(const char* message) noexcept {
    std::fprintf(stderr, "thread 'main' stopped: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

} // namespace quarvane::game_control

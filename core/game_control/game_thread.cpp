/*
 * Reports how the game's thread ended, whether it returns nothing or an optional error text.
 * GameThread holds one of two join handle kinds, or none. join() empties the holder first and then
 * waits on whichever handle was held, turning its result into a GameThreadEnd. end_text() turns
 * that into the message shown when the game ends. A second join() finds nothing held.
 */
#include "core/game_control/game_thread.h"

#include "core/base/broken_invariant.h"

#include <type_traits>

namespace quarvane::game_control {

std::string GameThreadEnd::end_text() const {
    switch (kind) {
    case Kind::NoError:
        return "Sim engine exited without error, but exited before it was expected to.";
    case Kind::ErrorText:
        return text;
    case Kind::Fault:
        break;
    }
    // Reached for Kind::Fault, which breaks out of the switch.
    return "Any { .. }";
}

bool GameThread::held() const {
    return !std::holds_alternative<std::monostate>(handle_);
}

bool GameThread::is_finished() const {
    return std::visit(
        [](const auto& h) {
            // With no handle held there is no thread to finish, so the answer is false.
            if constexpr (std::is_same_v<std::decay_t<decltype(h)>, std::monostate>) {
                return false;
            } else {
                return h.is_finished();
            }
        },
        handle_);
}

GameThreadEnd GameThread::join() {
    // The handle is swapped out before the wait, so held() is false from here on and a later
    // join() reaches the monostate branch.
    auto taken = std::exchange(handle_, std::monostate{});
    return std::visit(
        [](auto& h) -> GameThreadEnd {
            using H = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<H, std::monostate>) {
                broken_invariant("join of a game thread that is no longer held");
            } else if constexpr (std::is_same_v<H, JoinHandle<void>>) {
                auto result = h.join();
                // A failed join means the thread stopped on a fault, and its error becomes the
                // end's text.
                if (!result) return {GameThreadEnd::Kind::Fault, result.error()};
                return {GameThreadEnd::Kind::NoError, {}};
            } else {
                auto result = h.join();
                if (!result) return {GameThreadEnd::Kind::Fault, result.error()};
                // The thread's optional result: a text present means it ended with an error, and
                // none means a clean exit.
                if (*result) return {GameThreadEnd::Kind::ErrorText, **result};
                return {GameThreadEnd::Kind::NoError, {}};
            }
        },
        taken);
}

} // namespace quarvane::game_control

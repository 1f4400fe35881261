#pragma once

// The thread whose end ends the game, whatever it returns: the simulation thread returns nothing,
// a thread of a networked game an optional error text. Either may stop on a broken invariant.

#include "core/base/thread.h"

#include <optional>
#include <string>
#include <variant>

namespace quarvane::game_control {

// How the game thread ended.
struct GameThreadEnd {
    enum class Kind { NoError, ErrorText, Fault };
    Kind kind = Kind::NoError;
    // The error text, or the fault's message.
    std::string text;

    // The game's end text: a fault shows as "Any { .. }", its message having been printed by the
    // thread itself.
    std::string end_text() const;
};

class GameThread {
public:
    GameThread() = default;
    explicit GameThread(JoinHandle<void> handle) : handle_(std::move(handle)) {}
    explicit GameThread(JoinHandle<std::optional<std::string>> handle) : handle_(std::move(handle)) {}

    // Whether a handle is still held (it is given up by join()).
    bool held() const;
    bool is_finished() const;
    // Waits for the thread and gives up the handle; holding none is a broken invariant.
    GameThreadEnd join();

private:
    std::variant<std::monostate, JoinHandle<void>, JoinHandle<std::optional<std::string>>> handle_;
};

} // namespace quarvane::game_control

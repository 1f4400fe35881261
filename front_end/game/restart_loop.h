#pragma once

#include <exception>
#include <functional>
#include <string>

// What the next `Game` is built from: two mode flags, kept across games, and five start strings.
struct StartState {
    // The next game shows the main menu over a panning backdrop world instead of a playable city.
    bool main_menu_mode = true;
    bool tutorial_mode = false;
    // The save to load, or `kStarterLevelPath`; empty for a fresh world.
    std::string load_path;
    std::string join_url;
    std::string join_uuid;
    // A host configuration as JSON text.
    std::string host_config;
    // Shown on the next game's message panel.
    std::string error_text;
};

// What the loop does once a `Game` has ended by an exception.
struct LoopDecision {
    bool ends = false;
    // When it ends: the process's exit status and, for a failure, the text to show.
    int status = 0;
    std::string fatal_text;
};

// The restart loop's handlers, one function so that `main` and the test harness share them: updates
// `state` for the menu command `ended` carries, or says the process ends. Fatal texts (std::string and
// const char*) end with status 1; so does any exception of another type, with its message, so that the
// holders are still released in order.
LoopDecision HandleGameEnd(StartState& state, const std::exception_ptr& ended);

// The loop itself: builds and runs a game from `state` (`run_game` leaves only by exception), hands its
// end to `HandleGameEnd`, and starts the next, until one ends the process; fatal texts are shown with
// `ShowExceptionBox`. Returns the exit status.
int RunRestartLoop(StartState& state, const std::function<void(const StartState&)>& run_game);

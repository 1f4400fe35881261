#include "game/restart_loop.h"

#include "audio/audio_failure.h"
#include "game/exception_box.h"
#include "shell/menu_commands.h"

#include <cstdio>

namespace {

// A game-starting command: out of the main menu and the tutorial, and only `set` (if any) kept.
void start_game(StartState& state, std::string StartState::*set = nullptr, std::string value = {}) {
    state = StartState{};
    state.main_menu_mode = false;
    if (set != nullptr) {
        state.*set = std::move(value);
    }
}

LoopDecision fatal(std::string text) {
    return LoopDecision{.ends = true, .status = 1, .fatal_text = std::move(text)};
}

} // namespace

LoopDecision HandleGameEnd(StartState& state, const std::exception_ptr& ended) {
    try {
        std::rethrow_exception(ended);
    } catch (const std::string& text) {
        return fatal(text);
    } catch (const char* text) {
        return fatal(text != nullptr ? text : "");
    } catch (const ReloadDevDirs&) {
        // The same game again, read from the development directories; a kept error text shows again.
    } catch (LoadGame& e) {
        start_game(state, &StartState::load_path, std::move(e.path));
    } catch (const NewGameWithTutorial&) {
        start_game(state);
        state.tutorial_mode = true;
    } catch (const NewGameWithoutTutorial&) {
        start_game(state);
    } catch (const LoadStarterLevel&) {
        start_game(state, &StartState::load_path, kStarterLevelPath);
    } catch (MultiplayerJoinByUrl& e) {
        start_game(state, &StartState::join_url, std::move(e.url));
    } catch (MultiplayerJoinByUuid& e) {
        start_game(state, &StartState::join_uuid, std::move(e.uuid));
    } catch (MultiplayerHostWithConfig& e) {
        start_game(state, &StartState::host_config, std::move(e.config));
    } catch (ContinueRecentSave& e) {
        start_game(state, &StartState::load_path, std::move(e.path));
    } catch (const ExitToMainMenu&) {
        state = StartState{};
    } catch (const ExitToDesktop&) {
        LoopDecision done;
        done.ends = true;
        return done;
    } catch (ClientError& e) {
        state = StartState{};
        state.error_text = std::move(e.text);
    } catch (const std::exception& e) {
        return fatal(e.what());
    } catch (...) {
        // The audio engine's failures carry no text: their type says what went wrong.
        return fatal(AudioFailureText(ended).value_or("The game ended by an unknown exception."));
    }
    return {};
}

int RunRestartLoop(StartState& state, const std::function<void(const StartState&)>& run_game) {
    for (;;) {
        std::exception_ptr ended;
        try {
            run_game(state);
            std::fputs("Game loop exited without throwing.", stdout);
            std::fflush(stdout);
            return 1;
        } catch (...) {
            // The game is gone by now: its destructor ran while this exception left it.
            ended = std::current_exception();
        }
        LoopDecision decision = HandleGameEnd(state, ended);
        if (decision.ends) {
            if (decision.status != 0) {
                ShowExceptionBox(decision.fatal_text);
            }
            return decision.status;
        }
    }
}

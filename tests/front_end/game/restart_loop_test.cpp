/*
 * Tests how HandleGameEnd turns whatever a game ended with into either the next StartState or an
 * end of the process, and how RunRestartLoop keeps building games from that state until one ends
 * it. Each command case starts from busy(), where every field is set, and is compared against
 * next(), so a case shows which fields a command clears and which it keeps. end_with wraps any
 * value into an exception_ptr, as a game ending by a throw would give it. The loop tests drive
 * RunRestartLoop with scripted throws and check the status and the captured stdout.
 */
#include "game/restart_loop.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "audio/audio_errors.h"
#include "audio/audio_failure.h"
#include "shell/menu_commands.h"

namespace {

// E may be any type, an int or a const char* included; make_exception_ptr stores a copy of it, so
// HandleGameEnd sees it as the game's exception.
template <typename E>
LoopDecision end_with(StartState& state, E e) {
    return HandleGameEnd(state, std::make_exception_ptr(std::move(e)));
}

// A state with every field set, so that each command shows what it clears and what it keeps.
StartState busy() {
    // Both flags true and every string non-empty, so any field a command clears shows up as a
    // difference.
    return StartState{true, true, "l", "u", "i", "h", "e"};
}

// The expected state: the flags, and at most one string set.
StartState next(bool main_menu, bool tutorial, std::string StartState::*field = nullptr,
                const char* value = "") {
    StartState s;
    s.main_menu_mode = main_menu;
    s.tutorial_mode = tutorial;
    if (field != nullptr) {
        s.*field = value;
    }
    return s;
}

struct CommandCase {
    const char* name;
    std::exception_ptr command;
    StartState expected;
};

TEST(RestartLoop, EachCommandSetsTheNextGamesFlagsAndStrings) {
    // ReloadDevDirs is the one command here expected to leave busy() untouched; each other one
    // clears every string but the one it carries, and only ExitToMainMenu and ClientError turn
    // main menu mode back on.
    const CommandCase cases[] = {
        {"LoadGame", std::make_exception_ptr(LoadGame{"saves/a.json.gz"}),
         next(false, false, &StartState::load_path, "saves/a.json.gz")},
        {"ContinueRecentSave", std::make_exception_ptr(ContinueRecentSave{"saves/a.json.gz"}),
         next(false, false, &StartState::load_path, "saves/a.json.gz")},
        {"NewGameWithTutorial", std::make_exception_ptr(NewGameWithTutorial{}), next(false, true)},
        {"NewGameWithoutTutorial", std::make_exception_ptr(NewGameWithoutTutorial{}), next(false, false)},
        {"LoadStarterLevel", std::make_exception_ptr(LoadStarterLevel{}),
         next(false, false, &StartState::load_path, "<starter>")},
        {"MultiplayerJoinByUrl", std::make_exception_ptr(MultiplayerJoinByUrl{"https://h:1"}),
         next(false, false, &StartState::join_url, "https://h:1")},
        {"MultiplayerJoinByUuid", std::make_exception_ptr(MultiplayerJoinByUuid{"id"}),
         next(false, false, &StartState::join_uuid, "id")},
        {"MultiplayerHostWithConfig", std::make_exception_ptr(MultiplayerHostWithConfig{"{}"}),
         next(false, false, &StartState::host_config, "{}")},
        {"ExitToMainMenu", std::make_exception_ptr(ExitToMainMenu{}), next(true, false)},
        {"ClientError", std::make_exception_ptr(ClientError{"Cannot connect to this server."}),
         next(true, false, &StartState::error_text, "Cannot connect to this server.")},
        {"ReloadDevDirs", std::make_exception_ptr(ReloadDevDirs{}), busy()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh busy() for each case, so one command's effect cannot carry into the next.
        StartState state = busy();
        LoopDecision d = HandleGameEnd(state, c.command);
        // No command in this table ends the process.
        EXPECT_FALSE(d.ends);
        EXPECT_EQ(state.main_menu_mode, c.expected.main_menu_mode);
        EXPECT_EQ(state.tutorial_mode, c.expected.tutorial_mode);
        EXPECT_EQ(state.load_path, c.expected.load_path);
        EXPECT_EQ(state.join_url, c.expected.join_url);
        EXPECT_EQ(state.join_uuid, c.expected.join_uuid);
        EXPECT_EQ(state.host_config, c.expected.host_config);
        EXPECT_EQ(state.error_text, c.expected.error_text);
    }
}

TEST(RestartLoop, ExitAndFatalTextsEndTheProcess) {
    StartState state;
    // In this test ExitToDesktop is the only ending with status 0; every other thrown value gives
    // 1.
    LoopDecision desktop = end_with(state, ExitToDesktop{});
    EXPECT_TRUE(desktop.ends);
    EXPECT_EQ(desktop.status, 0);

    LoopDecision text = end_with(state, std::string("Can't load sprite."));
    EXPECT_TRUE(text.ends);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.fatal_text, "Can't load sprite.");

    // The cast makes E a const char* rather than a char array, so the pointer form of a fatal text
    // is covered.
    LoopDecision pointer = end_with(state, static_cast<const char*>("Bad thing."));
    EXPECT_EQ(pointer.status, 1);
    EXPECT_EQ(pointer.fatal_text, "Bad thing.");

    // Types no handler names still end in order, with their message.
    LoopDecision other = end_with(state, std::runtime_error("bad_alloc or worse"));
    EXPECT_TRUE(other.ends);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.fatal_text, "bad_alloc or worse");
    // An int carries no message, so only the status is checked.
    EXPECT_EQ(end_with(state, 42).status, 1);
    LoopDecision no_device = end_with(state, NoDevice{});
    EXPECT_EQ(no_device.status, 1);
    // The expected text comes from AudioFailureText itself, so the test follows whatever wording
    // that gives for NoDevice.
    EXPECT_EQ(no_device.fatal_text, AudioFailureText(std::make_exception_ptr(NoDevice{})).value());
}

TEST(RestartLoop, ReloadAfterAClientErrorShowsTheTextAgainAndTheTutorialLastsOneGame) {
    StartState state;
    // ClientError sets main menu mode and the text; the reload that follows keeps both, so the
    // message is shown again.
    end_with(state, ClientError{"lost"});
    end_with(state, ReloadDevDirs{});
    EXPECT_TRUE(state.main_menu_mode);
    EXPECT_EQ(state.error_text, "lost");

    // A new game clears error_text, and the tutorial flag lasts one game: the LoadGame after it
    // clears it.
    end_with(state, NewGameWithTutorial{});
    EXPECT_TRUE(state.tutorial_mode);
    EXPECT_TRUE(state.error_text.empty());
    end_with(state, LoadGame{"x"});
    EXPECT_FALSE(state.tutorial_mode);
}

} // namespace

namespace {

TEST(RestartLoop, RunsGamesUntilOneEndsTheProcess) {
    // Each "game" records what it was built from and ends with the next command of the script.
    std::vector<std::exception_ptr> script = {
        std::make_exception_ptr(NewGameWithTutorial{}),
        std::make_exception_ptr(ClientError{"lost"}),
        std::make_exception_ptr(ExitToDesktop{}),
    };
    std::vector<StartState> built;
    StartState state;
    // Each call plays one game: it records the state it was built from and throws the next
    // scripted command; a fourth call would make at() throw out_of_range.
    int status = RunRestartLoop(state, [&](const StartState& s) {
        built.push_back(s);
        std::rethrow_exception(script.at(built.size() - 1));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(built.size(), 3u);
    // The first game is built from a default StartState, which is in main menu mode.
    EXPECT_TRUE(built[0].main_menu_mode);
    EXPECT_TRUE(built[1].tutorial_mode);
    EXPECT_EQ(built[2].error_text, "lost");
}

TEST(RestartLoop, AGameThatReturnsOrAFatalTextEndsWithStatusOne) {
    StartState state;
    testing::internal::CaptureStdout();
    // Returning instead of throwing ends the loop with status 1 and prints the text without a
    // newline.
    EXPECT_EQ(RunRestartLoop(state, [](const StartState&) {}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Game loop exited without throwing.");

    // No message box can block here: the smoke-test variable marks the run as headless.
    setenv("QUARVANE_SMOKE_TEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunRestartLoop(state, [](const StartState&) { throw std::string("Can't load sprite."); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't load sprite.\n");
    // Unset again so later tests in the same process do not run headless.
    unsetenv("QUARVANE_SMOKE_TEST");
}

} // namespace

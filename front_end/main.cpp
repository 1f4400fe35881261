// The game program: the long-lived SDL objects, then one `Game` after another until the player leaves.

#include "game/exception_box.h"
#include "game/game.h"
#include "game/program_holders.h"
#include "game/restart_loop.h"
#include "shell/authorizer.h"

#include "quarvane/flat/control.h"

int main() {
    control_keep_freed_heap_for_reuse();
    // A `StartupFailure` thrown while the holders are being built is shown, and the process exits
    // with status 1.
    try {
        SdlGuard sdl;
        TtfGuard ttf;
        UseSteamLibraryBesideProgram();
        WindowHolder window;
        FontAndRendererHolder font_renderer(window);
        // `state` lives outside every game, so its mode flags carry over from one game to the
        // next.
        StartState state;
        return RunRestartLoop(state, [&](const StartState& start) {
            Game game(start, &window, &font_renderer.pair);
            // The previous game's failure text is shown on the new game before it runs.
            if (!start.error_text.empty()) {
                game.ShowTilt(start.error_text);
            }
            game.Run();
        });
    } catch (const StartupFailure& failure) {
        ShowExceptionBox(failure.text);
        return 1;
    }
}

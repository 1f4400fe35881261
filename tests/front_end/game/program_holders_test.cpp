#include "game/program_holders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Beside the test program there is no installation tree: the icon is missing (not an error) and the font
// is missing (start-up stops there), and what was built is released in order on the way out.
TEST(ProgramHolders, StartUpStopsAtTheMissingFontAndGoesOnWithoutAnIcon) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::optional<std::string> failure;
    testing::internal::CaptureStdout();
    try {
        SdlGuard sdl;
        TtfGuard ttf;
        WindowHolder window;
        EXPECT_NE(window.window, nullptr);
        FontAndRendererHolder fr(window);
    } catch (const StartupFailure& f) {
        failure = f.text;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, "Can't load font.");
    EXPECT_NE(out.find("Couldn't load icon from '"), std::string::npos) << out;
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

} // namespace

#include "game/program_holders.h"
#include "render/install_dir.h"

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
    // The text names the file, so a player or a packager can see which one is missing.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Can't load font \"" + ResolveInstallPath(kFontPath) + "\": ", 0), 0u)
        << *failure;
    EXPECT_NE(out.find("Couldn't load icon from '"), std::string::npos) << out;
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

} // namespace

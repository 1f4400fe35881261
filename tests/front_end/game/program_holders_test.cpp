#include "game/program_holders.h"
#include "render/install_dir.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "tests/common/png_file.h"
#include "tests/common/temp_dir.h"
#include "tests/front_end/sdl_canvas.h"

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

// The icon goes through the same bounds as every image: a small file claiming a huge picture is refused
// from its header (it would take gigabytes decoded) and the window goes on without an icon.
TEST(ProgramHolders, TheWindowIconIsReadWithinTheImageBounds) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool loads;
    };
    const Case cases[] = {
        {"a small icon",
         [](const std::string& p) {
             quarvane::test::WritePng(p, 64, 64, {0, 128, 255, 255});
         },
         true},
        {"too many pixels", [](const std::string& p) { quarvane::test::write_claimed_png(p, 16384, 16384); },
         false},
        {"too wide", [](const std::string& p) { quarvane::test::write_claimed_png(p, 20000, 8); }, false},
        {"missing", [](const std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quarvane::test::TempDir dir;
        const std::string path = dir.file("app_icon.png");
        c.make(path);
        testing::internal::CaptureStdout();
        SDL_Surface* icon = LoadWindowIcon(path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(icon != nullptr, c.loads);
        EXPECT_EQ(out, c.loads ? "" : "Couldn't load icon from '" + path + "'\n");
        if (icon != nullptr) {
            EXPECT_EQ(icon->w, 64);
            SDL_FreeSurface(icon);
        }
    }
}

} // namespace

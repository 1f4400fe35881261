#include "game/program_holders.h"
#include "render/install_dir.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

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

void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 32-bit uncompressed BMP whose header claims width × height, with no pixels after it.
void write_claimed_bmp(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::string bmp = "BM";
    put_le(bmp, 54, 4); // file size: the headers alone
    put_le(bmp, 0, 4);
    put_le(bmp, 54, 4); // pixels start after the headers
    put_le(bmp, 40, 4);
    put_le(bmp, width, 4);
    put_le(bmp, height, 4);
    put_le(bmp, 1, 2);  // planes
    put_le(bmp, 32, 2); // bits a pixel
    for (int i = 0; i < 6; ++i)
        put_le(bmp, 0, 4); // no compression, sizes, resolutions, palette
    std::ofstream(path, std::ios::binary) << bmp;
}

// A GIF whose screen and one image claim width × height, with no image data after them.
void write_claimed_gif(const std::string& path, std::uint16_t width, std::uint16_t height) {
    std::string gif = "GIF89a";
    put_le(gif, width, 2);
    put_le(gif, height, 2);
    gif += std::string("\x00\x00\x00", 3); // no global palette
    gif += ',';
    put_le(gif, 0, 4); // at the origin
    put_le(gif, width, 2);
    put_le(gif, height, 2);
    gif += std::string("\x00\x08", 2); // no local palette; 8-bit codes, then the data stops
    std::ofstream(path, std::ios::binary) << gif;
}

// The icon goes through the same bounds as every image: a small file claiming a huge picture is refused
// from its header (it would take gigabytes decoded) and the window goes on without an icon. Only PNG is
// read, whatever the file's name says: another format's header would be believed at any size.
TEST(ProgramHolders, TheWindowIconIsReadWithinTheImageBounds) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& path)> make;
        bool loads;
        const char* why; // the start of SDL's error text when it does not load
    };
    const auto small_png = [](const std::string& p) {
        quarvane::test::WritePng(p, 64, 64, {0, 128, 255, 255});
    };
    const Case cases[] = {
        {"a small icon", "app_icon.png", small_png, true, ""},
        {"a small PNG under a name of another format", "app_icon.tga", small_png, true, ""},
        {"too many pixels", "app_icon.png",
         [](const std::string& p) { quarvane::test::write_claimed_png(p, 16384, 16384); }, false,
         "the image is 16384 x 16384 pixels, more than"},
        {"too wide", "app_icon.png",
         [](const std::string& p) { quarvane::test::write_claimed_png(p, 20000, 8); }, false,
         "the image is 20000 x 8 pixels, more than"},
        {"a BMP claiming 16384 x 16384", "app_icon.png",
         [](const std::string& p) { write_claimed_bmp(p, 16384, 16384); }, false, "not a PNG image"},
        {"a BMP under its own name", "app_icon.bmp",
         [](const std::string& p) { write_claimed_bmp(p, 16384, 16384); }, false, "not a PNG image"},
        {"a GIF claiming 65535 x 65535", "app_icon.gif",
         [](const std::string& p) { write_claimed_gif(p, 65535, 65535); }, false, "not a PNG image"},
        {"missing", "app_icon.png", [](const std::string&) {}, false, "not a readable regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quarvane::test::TempDir dir;
        const std::string path = dir.file(c.file);
        c.make(path);
        testing::internal::CaptureStdout();
        SDL_Surface* icon = LoadWindowIcon(path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(icon != nullptr, c.loads);
        EXPECT_EQ(out, c.loads ? "" : "Couldn't load icon from '" + path + "'\n");
        if (icon != nullptr) {
            EXPECT_EQ(icon->w, 64);
            EXPECT_EQ(icon->h, 64);
            SDL_FreeSurface(icon);
        } else {
            EXPECT_TRUE(std::string_view(SDL_GetError()).starts_with(c.why)) << SDL_GetError();
        }
    }
}

} // namespace

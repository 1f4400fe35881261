/*
 * Checks ParseImageModifiers on paths that end in a $-suffix of comma-separated modifiers. Each
 * case compares the file part, the gray and white_outline flags, the color_mod tint and the
 * diagnostics printed to stdout.
 */
#include "render/image_modifiers.h"

#include <gtest/gtest.h>

namespace {

// The expected result for path: the file, the two flags, the tint (white and opaque when none
// applies) and the exact text printed.
struct ModCase {
    const char* path;
    const char* file;
    bool gray;
    bool white_outline;
    SDL_Color color;
    const char* printed;
};

TEST(ParseImageModifiers, SplitsAtTheLastDollarAndReadsEachModifier) {
    // The cases show that a flag is set by its name alone, whatever follows '='. Hex is read in
    // either case, names match case-sensitively, and an unknown modifier is reported while the
    // others are still read.
    const ModCase cases[] = {
        {"ui/plain.png", "ui/plain.png", false, false, {255, 255, 255, 255}, ""},
        {"ui/a.png$gray", "ui/a.png", true, false, {255, 255, 255, 255}, ""},
        {"ui/a.png$white_outline=no,gray=0", "ui/a.png", true, true, {255, 255, 255, 255}, ""},
        {"ui/a.png$gray,color_mod=FF8000", "ui/a.png", true, false, {255, 128, 0, 255}, ""},
        {"ui/a.png$color_mod=ff8000", "ui/a.png", false, false, {255, 128, 0, 255}, ""},
        {"ui/a.png$color_mod=0aB9c4", "ui/a.png", false, false, {10, 185, 196, 255}, ""},
        {"dl/my$dir/icon.png$gray", "dl/my$dir/icon.png", true, false, {255, 255, 255, 255}, ""},
        {"ui/a.png$", "ui/a.png", false, false, {255, 255, 255, 255}, "Unrecognized image modifier: ''\n"},
        {"ui/a.png$color_mod=F80",
         "ui/a.png",
         false,
         false,
         {255, 255, 255, 255},
         "Invalid color_mod value: 'F80'\n"},
        {"ui/a.png$color_mod",
         "ui/a.png",
         false,
         false,
         {255, 255, 255, 255},
         "Invalid color_mod value: ''\n"},
        // One line for a bad value, however many characters are wrong, and no tint at all.
        {"ui/a.png$color_mod=GG80zz",
         "ui/a.png",
         false,
         false,
         {255, 255, 255, 255},
         "Invalid color_mod value: 'GG80zz'\n"},
        {"ui/a.png$scale=2,gray",
         "ui/a.png",
         true,
         false,
         {255, 255, 255, 255},
         "Unrecognized image modifier: 'scale'\n"},
        {"ui/a.png$Gray",
         "ui/a.png",
         false,
         false,
         {255, 255, 255, 255},
         "Unrecognized image modifier: 'Gray'\n"},
    };
    for (const auto& c : cases) {
        // Diagnostics go to stdout, so it is captured around the parse alone and compared whole.
        testing::internal::CaptureStdout();
        const ImageModifiers m = ParseImageModifiers(c.path);
        const std::string printed = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m.file, c.file);
        EXPECT_EQ(m.gray, c.gray);
        EXPECT_EQ(m.white_outline, c.white_outline);
        // SDL_Color is compared channel by channel; alpha stays 255 in every case.
        EXPECT_EQ(m.color.r, c.color.r);
        EXPECT_EQ(m.color.g, c.color.g);
        EXPECT_EQ(m.color.b, c.color.b);
        EXPECT_EQ(m.color.a, c.color.a);
        EXPECT_EQ(printed, c.printed);
    }
}

} // namespace

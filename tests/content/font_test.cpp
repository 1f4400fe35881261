// The font the program opens has every character the game draws.
#include "tests/content/tree.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

namespace quarvane::content {
namespace {

TEST(Font, OpensAtThirtySixAndHasTheCheckMarkAndPrintableAscii) {
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    // The program opens it by this path relative to its own directory, at this size.
    const auto path = game_dir() / "ui" / "Inconsolata" / "static" / "Inconsolata_SemiCondensed-SemiBold.ttf";
    TTF_Font* font = TTF_OpenFont(path.string().c_str(), 36);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    EXPECT_TRUE(TTF_GlyphIsProvided32(font, 0x2713)) << "no check mark";
    for (Uint32 c = 0x20; c <= 0x7E; ++c)
        EXPECT_TRUE(TTF_GlyphIsProvided32(font, c)) << "no glyph for '" << static_cast<char>(c) << "'";
    EXPECT_TRUE(TTF_FontFaceIsFixedWidth(font)) << "the interface lays text out in fixed columns";
    TTF_CloseFont(font);
    TTF_Quit();
}

} // namespace
} // namespace quarvane::content

/*
 * Tests WrapText against a measuring function that counts UTF-8 characters. A table of cases
 * checks breaks at spaces, kept line breaks and empty lines, words split when wider than a line,
 * and multi-byte characters kept whole. A second test counts the measuring calls, so the wrapping
 * stays in one pass.
 */
#include "ui/text_wrap.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

// One unit per character, whatever its bytes: the wrapping must not cut a character apart.
int CharacterCount(std::string_view text) {
    int n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(TextWrap, LinesFitTheWidthAndBreakAtSpacesWherePossible) {
    const struct {
        const char* name;
        const char* text;
        int width;
        const char* wrapped;
    } cases[] = {
        {"fits", "Game saved", 20, "Game saved"},
        {"at spaces", "The settings file has an error here.", 16, "The settings\nfile has an\nerror here."},
        {"exactly full", "abc def", 7, "abc def"},
        {"own breaks stay", "first line\nsecond line is long", 12, "first line\nsecond line\nis long"},
        {"empty lines stay", "a\n\nb", 5, "a\n\nb"},
        {"a word wider than a line", "see '/home/someone/settings.ron' now", 10,
         "see\n'/home/som\neone/setti\nngs.ron'\nnow"},
        {"whole characters", "caf\xC3\xA9\xC3\xA9\xC3\xA9 ok", 4, "caf\xC3\xA9\n\xC3\xA9\xC3\xA9\nok"},
        {"a line of one character each", "abc", 1, "a\nb\nc"},
        {"no room at all", "ab", 0, "a\nb"},
        {"empty", "", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapText(c.text, c.width, CharacterCount), c.wrapped);
    }
}

TEST(TextWrap, ALongTextIsBrokenInOnePass) {
    // Thousands of characters without a space: each measured once, not once per line.
    int measured = 0;
    const std::string word(5000, 'x');
    const std::string wrapped = WrapText(word, 100, [&](std::string_view piece) {
        ++measured;
        return CharacterCount(piece);
    });
    // 5000 characters at a width of 100 make 50 lines, joined by 49 newlines.
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 49);
    // The bound allows one measurement per character plus two more.
    EXPECT_LE(measured, 5002);
}

} // namespace
} // namespace quarvane

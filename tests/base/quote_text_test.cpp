#include "core/base/quote_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarvane {
namespace {

using namespace std::string_literals;

// Each text with its quoted form when C1 controls are kept and when they are escaped.
TEST(QuoteText, EscapesAsEachModeSays) {
    struct Case {
        std::string text;
        std::string_view kept;
        std::string_view escaped;
    };
    const Case cases[] = {
        {"", R"("")", R"("")"},
        {"plain 'text'", R"("plain 'text'")", R"("plain 'text'")"},
        {R"(q"b\)", R"("q\"b\\")", R"("q\"b\\")"},
        {"\n\r\t"s + '\0', R"("\n\r\t\0")", R"("\n\r\t\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")", R"("\u{1}\u{1f}\u{7f}")"},
        // U+0085 and U+009F are C1 controls; U+00A0 and U+00E9 are not.
        {"\xC2\x85|\xC2\x9F", "\"\xC2\x85|\xC2\x9F\"", R"("\u{85}|\u{9f}")"},
        {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\"", "\"\xC2\xA0\xC3\xA9\""},
        // A lead byte at the very end has nothing to escape with.
        {"a\xC2", "\"a\xC2\"", "\"a\xC2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quote_text(c.text, C1Controls::Keep), c.kept);
        EXPECT_EQ(quote_text(c.text, C1Controls::Escape), c.escaped);
    }
}

} // namespace
} // namespace quarvane

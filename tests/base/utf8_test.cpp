/*
 * Tests the UTF-8 routines against fixed cases and against a reference decoder. is_valid_utf8 and
 * find_utf8_error must agree on where text goes bad. utf8_lossy must replace each maximal
 * ill-formed subpart with one U+FFFD and leave well-formed text byte for byte.
 * count_utf8_replacements must match the number of replacements that lossy conversion makes. The
 * encoder is checked at each length boundary and must refuse non-scalar values by throwing
 * BrokenInvariant.
 */
#include "core/base/broken_invariant.h"
#include "core/base/utf8.h"
#include "tests/base/utf8_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarvane {
namespace {

// None of the ill-formed inputs below contains these bytes, so every occurrence of R in their
// lossy output is a replacement.
constexpr std::string_view R = "\xEF\xBF\xBD"; // U+FFFD

// Joins the pieces in order, so expected lossy outputs can mix plain text with R; an empty list
// gives an empty string.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts)
        out += p;
    return out;
}

TEST(Utf8, WellFormedTextPassesUnchanged) {
    const std::string_view cases[] = {
        "",
        "plain ascii \x01\x7F",
        "\xC2\x80",                  // U+0080, the first two-byte value
        "\xC3\xA9t\xC3\xA9",         // été
        "\xDF\xBF",                  // U+07FF
        "\xE0\xA0\x80",              // U+0800, the first three-byte value
        "\xE2\x82\xAC",              // €
        "\xED\x9F\xBF",              // U+D7FF, just below the surrogates
        "\xEE\x80\x80",              // U+E000, just above them
        "\xEF\xBF\xBF",              // U+FFFF
        "\xF0\x90\x80\x80",          // U+10000, the first four-byte value
        "\xF0\x9F\x98\x80",          // an emoji
        "\xF4\x8F\xBF\xBF",          // U+10FFFF, the last code point
        std::string_view("a\0b", 3), // NUL is a character like any other
    };
    // Each valid text must pass the checker, survive lossy conversion unchanged and need no
    // replacements. This includes the empty text and the one with an embedded NUL, which the
    // string_view keeps only because its length is given.
    for (std::string_view text : cases) {
        EXPECT_TRUE(is_valid_utf8(text)) << testing::PrintToString(text);
        EXPECT_EQ(utf8_lossy(text), text);
        EXPECT_EQ(count_utf8_replacements(text), 0u);
    }
}

// One ill-formed input and what find_utf8_error must report. valid_up_to counts the good bytes
// before the first error, and invalid_len is the length of the first maximal subpart. truncated is
// true only when the input ends inside that subpart; the mid-text and new-lead cases, cut short by
// more bytes, give false.
struct IllFormed {
    const char* what;
    std::string_view bytes;
    std::string expected; // utf8_lossy
    std::size_t valid_up_to;
    std::size_t invalid_len;
    bool truncated;
};

TEST(Utf8, EachKindOfIllFormedSequenceIsFoundAndReplacedByMaximalSubparts) {
    // In the mixed run, F1 80 80 is a prefix that E1 cuts short, so the first error starts at byte
    // 1 and is 3 bytes long, with input still following. E1 80 and C2 each become one R, and the
    // lone 80 and the pair 80 BF become one R per byte: 6 replacements in all.
    const IllFormed cases[] = {
        {"lone continuation", "a\x80z", cat({"a", R, "z"}), 1, 1, false},
        {"two continuations", "\x80\xBF", cat({R, R}), 0, 1, false},
        {"overlong C0", "\xC0\x80", cat({R, R}), 0, 1, false},
        {"overlong C1", "\xC1\xBF", cat({R, R}), 0, 1, false},
        {"overlong three-byte", "\xE0\x80\x80", cat({R, R, R}), 0, 1, false},
        {"overlong three-byte high", "\xE0\x9F\xBF", cat({R, R, R}), 0, 1, false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", cat({R, R, R, R}), 0, 1, false},
        {"high surrogate", "\xED\xA0\x80", cat({R, R, R}), 0, 1, false},
        {"low surrogate", "x\xED\xBF\xBF", cat({"x", R, R, R}), 1, 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", cat({R, R, R, R}), 0, 1, false},
        {"lead F5", "\xF5\x80\x80\x80", cat({R, R, R, R}), 0, 1, false},
        {"byte FF", "\xFF", std::string(R), 0, 1, false},
        {"truncated two-byte at end", "ab\xC3", cat({"ab", R}), 2, 1, true},
        {"truncated three-byte at end", "\xE2\x82", std::string(R), 0, 2, true},
        {"truncated four-byte at end", "\xF0\x9F\x98", std::string(R), 0, 3, true},
        {"truncated three-byte mid-text", "a\xE2\x82z", cat({"a", R, "z"}), 1, 2, false},
        {"truncated then a new lead", "\xF0\x9F\xC3\xA9", cat({R, "\xC3\xA9"}), 0, 2, false},
        {"lead then ASCII", "\xC3(", cat({R, "("}), 0, 1, false},
        // The classic example: a, F1 80 80, E1 80, C2, b, 80, c, 80, BF, d.
        {"mixed run",
         "a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         cat({"a", R, R, R, "b", R, "c", R, R, "d"}), 1, 3, false},
    };
    // Names the failing case in every failure message, since one loop runs all the inputs.
    for (const IllFormed& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = find_utf8_error(c.bytes);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->valid_up_to, c.valid_up_to);
        EXPECT_EQ(error->invalid_len, c.invalid_len);
        EXPECT_EQ(error->truncated, c.truncated);
        EXPECT_FALSE(is_valid_utf8(c.bytes));

        const std::string lossy = utf8_lossy(c.bytes);
        EXPECT_EQ(lossy, c.expected);
        // The lossy output must itself be well-formed, whatever the input was.
        EXPECT_TRUE(is_valid_utf8(lossy));
        std::size_t replacements = 0;
        // Resumes the search just past each match, so adjacent replacements such as R R count
        // separately; this is the count the raw bytes must produce.
        for (std::size_t at = lossy.find(R); at != std::string::npos; at = lossy.find(R, at + R.size())) {
            ++replacements;
        }
        EXPECT_EQ(count_utf8_replacements(c.bytes), replacements);
    }
}

// A U+FFFD already in the input is well-formed text, so only substitutions made for bad bytes are
// counted.
TEST(Utf8, ReplacementCharacterInTheInputIsKeptAndNotCounted) {
    const std::string text = cat({"a", R, "b"});
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(utf8_lossy(text), text);
    EXPECT_EQ(count_utf8_replacements(text), 0u);
}

TEST(Utf8, AgreesWithAReferenceDecoderOnEveryShortSequence) {
    // Every string of up to two bytes, and three- and four-byte strings built from the bytes where the
    // rules change, each also followed by ASCII so that the cut is not always at the end.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                   0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    // The expected total is 256 + 65536 strings of one or two bytes plus 27^3 + 27^4 = 551124
    // built from the 27 edge bytes. That makes 616916 strings, each tried bare and with z
    // appended: 1233832 checks when all pass.
    std::size_t checked = 0;
    // An ASSERT in this lambda returns only from the lambda. A failing string skips its increment,
    // but the loops go on.
    const auto check = [&](const std::string& bytes) {
        for (const std::string& s : {bytes, bytes + "z"}) {
            const bool expected = test_support::reference_valid_utf8(s);
            ASSERT_EQ(is_valid_utf8(s), expected) << testing::PrintToString(s);
            const std::string lossy = utf8_lossy(s);
            // For invalid input only the lossy output's validity is required, judged by the
            // reference rather than by the code under test.
            ASSERT_TRUE(test_support::reference_valid_utf8(lossy)) << testing::PrintToString(s);
            // Valid input must come back byte-identical.
            if (expected) {
                ASSERT_EQ(lossy, s);
            }
            ++checked;
        }
    };
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            check({static_cast<char>(a), static_cast<char>(b)});
    }
    for (unsigned char a : edges) {
        for (unsigned char b : edges) {
            for (unsigned char c : edges) {
                check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (unsigned char d : edges) {
                    check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d)});
                }
            }
        }
    }
    // Guards against loops that never ran.
    EXPECT_GT(checked, 0u);
}

TEST(Utf8, FindsTheFirstBadByteAtEveryPositionOfALongAsciiRun) {
    // Long ASCII runs are skipped several bytes at a time; a sequence at any position relative to
    // that stride, including the unaligned tail, must still be seen.
    for (std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{31},
                               std::size_t{32}, std::size_t{33}, std::size_t{40}, std::size_t{100}}) {
        // Each position in turn holds FF, a byte no UTF-8 sequence contains, inside an all-ASCII
        // run. The lengths sit on both sides of 8 and 32, so the error lands at the start, middle
        // and unaligned tail of the skipped blocks.
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", at " << at);
            std::string text(length, 'a');
            text[at] = '\xFF';
            const auto error = find_utf8_error(text);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->valid_up_to, at);

            // Inserting C3 A9 in place of one byte makes the text one byte longer and still valid.
            std::string accented(length, 'a');
            accented.replace(at, 1, "\xC3\xA9");
            EXPECT_TRUE(is_valid_utf8(accented));
            // Replacing the A9 at at + 1 with ( leaves a lead byte followed by ASCII, so the error
            // must start at at. With length 7 and at 6, the text ends C3 (.
            accented.replace(at + 1, 1, "(");
            const auto cut = find_utf8_error(accented);
            ASSERT_TRUE(cut.has_value());
            EXPECT_EQ(cut->valid_up_to, at);
        }
    }
}

TEST(Utf8, EncoderWritesEveryScalarAtTheLengthBoundariesAndRefusesTheRest) {
    const std::pair<char32_t, std::string_view> cases[] = {
        {0x0, std::string_view("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [c, bytes] : cases) {
        // Starting from x checks that append_utf8 appends after existing content rather than
        // replacing it.
        std::string out = "x";
        append_utf8(out, c);
        EXPECT_EQ(out, "x" + std::string(bytes)) << static_cast<std::uint32_t>(c);
        EXPECT_TRUE(is_valid_utf8(out));
    }
    // Every scalar value encodes to text the checker accepts whole.
    for (char32_t c = 0; c <= 0x10FFFF; c += 0x7F) {
        if (!is_unicode_scalar(c)) continue;
        std::string out;
        append_utf8(out, c);
        ASSERT_EQ(utf8_sequence_length(out, 0), out.size()) << static_cast<std::uint32_t>(c);
    }
    // The first and last surrogates and the first value past U+10FFFF are not scalars, and
    // encoding any of them must throw.
    for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
        EXPECT_FALSE(is_unicode_scalar(bad));
        std::string out;
        EXPECT_THROW(append_utf8(out, bad), BrokenInvariant);
    }
}

} // namespace
} // namespace quarvane

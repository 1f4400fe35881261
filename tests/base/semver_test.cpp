/*
 * Exercises parse_semver from three sides: valid texts that must write back unchanged, bad texts
 * that must yield a specific error kind at a specific byte position, and the ordering of parsed
 * versions. Errors have two wordings, one that cites a byte position and one that names the part
 * of the version at fault; the default text() is the positional one. Every ordering check compares
 * each pair both ways.
 */
#include "core/base/semver.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

TEST(SemVer, ReadsAndWritesBackValidVersions) {
    // Each text must come back byte for byte from to_string. The list covers hyphens inside
    // identifiers, leading zeros in build metadata ("+001"), and a major number equal to the
    // largest u64.
    for (const std::string text :
         {"0.0.0", "1.2.0", "10.20.30", "1.2.0-beta", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
          "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
          "1.0.0+21AF26D3----117B344092BD", "1.0.0+001", "18446744073709551615.0.0"}) {
        const auto v = parse_semver(text);
        ASSERT_TRUE(v.has_value()) << text << ": " << v.error().text();
        EXPECT_EQ(v->to_string(), text);
    }
    // The pre-release and build parts are stored without their leading '-' and '+'.
    const auto v = parse_semver("1.2.3-rc.1+b.7");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((std::vector<std::uint64_t>{v->major, v->minor, v->patch}),
              (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "b.7");
}

// Positions are 0-based byte offsets. Running out of input points at the length ("1.2" gives 3).
// An overflowing number points at its first digit. An empty identifier points where it should
// start: in "1.2.0-a..b" that is the second dot, at 8.
TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    using K = SemVerError::Kind;
    const struct {
        std::string text;
        K kind;
        std::size_t position;
    } cases[] = {
        {"", K::Empty, 0},
        {"1.2", K::UnexpectedEnd, 3},
        {"1", K::UnexpectedEnd, 1},
        {"1.2.", K::UnexpectedEnd, 4},
        {"v1.2.0", K::UnexpectedChar, 0},
        {" 1.2.0", K::UnexpectedChar, 0},
        {"1.2.0 ", K::UnexpectedChar, 5},
        {"1.2.0\n", K::UnexpectedChar, 5},
        {"1.2.0.4", K::UnexpectedChar, 5},
        {"01.2.0", K::LeadingZero, 0},
        {"1.02.0", K::LeadingZero, 2},
        {"1.2.0-01", K::LeadingZero, 6},
        {"1.2.0-rc.01", K::LeadingZero, 9},
        {"18446744073709551616.0.0", K::Overflow, 0},
        {"1.2.0-", K::EmptyIdentifier, 6},
        {"1.2.0-a..b", K::EmptyIdentifier, 8},
        {"1.2.0+", K::EmptyIdentifier, 6},
        {"1.2.0-a+", K::EmptyIdentifier, 8},
        {"1.2.0-a_b", K::UnexpectedChar, 7},
        {"1.2.0+a+b", K::UnexpectedChar, 7},
        {"1.2.0-\xc3\xa9", K::UnexpectedChar, 6},
        {"-1.2.0", K::UnexpectedChar, 0},
    };
    // The error text must never be empty, whatever the kind.
    for (const auto& c : cases) {
        const auto v = parse_semver(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().kind, c.kind) << c.text << ": " << v.error().text();
        EXPECT_EQ(v.error().position, c.position) << c.text << ": " << v.error().text();
        EXPECT_FALSE(v.error().text().empty());
    }
    // The default wording quotes a printable offending byte.
    EXPECT_EQ(parse_semver("v1.2.0").error().text(), "unexpected character 'v' at position 0");
}

// Every fault in both wordings: the update notice's (by byte position) and the save's (by part).
// Both callers accept exactly the same texts.
TEST(SemVer, FaultsInBothWordings) {
    // `position` is the positional wording, which text() also gives by default; `part` names the
    // component at fault.
    const struct {
        std::string text;
        std::string position;
        std::string part;
    } cases[] = {
        {"", "empty string, expected a semver version", "empty string, expected a semver version"},
        {"1", "unexpected end of input while parsing a version",
         "unexpected end of input while parsing minor version number"},
        {"1.", "unexpected end of input while parsing a version",
         "unexpected end of input while parsing patch version number"},
        {"1.2", "unexpected end of input while parsing a version",
         "unexpected end of input while parsing patch version number"},
        {"1.2.", "unexpected end of input while parsing a version", "empty patch version number"},
        {"v1.2.0", "unexpected character 'v' at position 0", "unexpected character in major version"},
        {" 1.2.0", "unexpected character ' ' at position 0", "unexpected character in major version"},
        {"1x.2.0", "unexpected character 'x' at position 1", "unexpected character in major version"},
        {"1.x.0", "unexpected character 'x' at position 2", "unexpected character in minor version"},
        {"1.2.x", "unexpected character 'x' at position 4", "unexpected character in patch version"},
        {"1.2.0 ", "unexpected character ' ' at position 5", "unexpected character in patch version"},
        {"1.2.0\n", "unexpected byte 0x0a at position 5", "unexpected character in patch version"},
        {"1.2.0.4", "unexpected character '.' at position 5", "unexpected character in patch version"},
        {"1.2..", "unexpected character '.' at position 4", "unexpected character in patch version"},
        {".1.2", "unexpected character '.' at position 0", "empty major version number"},
        {"1..2", "unexpected character '.' at position 2", "empty minor version number"},
        {"-1.2.0", "unexpected character '-' at position 0",
         "unexpected end of input while parsing minor version number"},
        {"+1", "unexpected character '+' at position 0",
         "unexpected end of input while parsing minor version number"},
        {"1-2.3.4", "unexpected character '-' at position 1",
         "unexpected end of input while parsing minor version number"},
        {"1.-2.3", "unexpected character '-' at position 2",
         "unexpected end of input while parsing patch version number"},
        {"1.2+b", "unexpected character '+' at position 3",
         "unexpected end of input while parsing patch version number"},
        {"1.2.-a", "unexpected character '-' at position 4", "empty patch version number"},
        {"01.2.0", "invalid leading zero at position 0", "invalid leading zero in major version number"},
        {"1.02.0", "invalid leading zero at position 2", "invalid leading zero in minor version number"},
        {"1.2.00", "invalid leading zero at position 4", "invalid leading zero in patch version number"},
        {"1.2.0-01", "invalid leading zero at position 6", "invalid leading zero in pre-release identifier"},
        {"1.2.0-rc.01", "invalid leading zero at position 9",
         "invalid leading zero in pre-release identifier"},
        {"18446744073709551616.0.0", "value out of range at position 0",
         "value of major version number exceeds u64::MAX"},
        {"1.18446744073709551616.0", "value out of range at position 2",
         "value of minor version number exceeds u64::MAX"},
        {"1.2.18446744073709551616", "value out of range at position 4",
         "value of patch version number exceeds u64::MAX"},
        {"1.2.0-", "empty identifier at position 6", "empty identifier segment in pre-release"},
        {"1.2.0-a..b", "empty identifier at position 8", "empty identifier segment in pre-release"},
        {"1.2.0-a.", "empty identifier at position 8", "empty identifier segment in pre-release"},
        {"1.2.3-+b", "empty identifier at position 6", "empty identifier segment in pre-release"},
        {"1.2.0+", "empty identifier at position 6", "empty identifier segment in build metadata"},
        {"1.2.0-a+", "empty identifier at position 8", "empty identifier segment in build metadata"},
        {"1.2.0-a_b", "unexpected character '_' at position 7",
         "unexpected character in pre-release identifier"},
        {"1.2.0-a b", "unexpected character ' ' at position 7",
         "unexpected character in pre-release identifier"},
        {"1.2.0-\xc3\xa9", "unexpected byte 0xc3 at position 6",
         "unexpected character in pre-release identifier"},
        {"1.2.0+a+b", "unexpected character '+' at position 7",
         "unexpected character in build metadata identifier"},
        {"1.2.0+b c", "unexpected character ' ' at position 7",
         "unexpected character in build metadata identifier"},
    };
    // SCOPED_TRACE tags every failure in this iteration with the case's text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_semver(c.text);
        ASSERT_FALSE(v.has_value());
        // The wordings can differ in what they blame. For "-1.2.0" the positional one flags the
        // '-' at 0, while the part wording reports the end of input while reading the minor
        // number.
        EXPECT_EQ(v.error().text(), c.position);
        EXPECT_EQ(v.error().text(SemVerWording::Position), c.position);
        EXPECT_EQ(v.error().text(SemVerWording::Part), c.part);
    }
}

// A release ranks above its pre-releases. Build metadata also takes part here: "1.0.0-rc.1+build"
// sits between "1.0.0-rc.1" and "1.0.0", and "1.0.0+0" sits above "1.0.0".
TEST(SemVer, OrdersByNumbersThenPreReleaseThenBuild) {
    // Each strictly below the next.
    const std::vector<std::string> ascending = {
        "0.9.9",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10", // numeric identifiers as numbers
        "1.0.0-10.1",
        "1.0.0-99999999999999999999999", // longer than 64 bits, still a number
        "1.0.0-A",                       // alphanumeric above numeric, ASCII order
        "1.0.0-a",
        "1.0.0-alpha",
        "1.0.0-alpha.1", // a list that starts a longer one ranks lower
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0-rc.1+build",
        "1.0.0",
        "1.0.0+0", // empty build metadata ranks lowest
        "1.0.0+1",
        "1.0.0+01", // equal value: the longer text above
        "1.0.0+9",
        "1.0.0+10",
        "1.0.0+a",
        "1.0.0+a.b",
        "1.0.1",
        "1.2.0",
        "1.10.0",
        "2.0.0",
    };
    // Every pair is compared, not just neighbours, so the test does not lean on transitivity.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        const auto a = parse_semver(ascending[i]);
        ASSERT_TRUE(a.has_value()) << ascending[i];
        // operator<=> yields std::strong_ordering, and a version equals itself.
        EXPECT_EQ(*a <=> *a, std::strong_ordering::equal);
        for (std::size_t j = i + 1; j < ascending.size(); ++j) {
            const auto b = parse_semver(ascending[j]);
            ASSERT_TRUE(b.has_value()) << ascending[j];
            EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[j];
            EXPECT_GT(*b, *a) << ascending[j] << " > " << ascending[i];
            EXPECT_NE(*a, *b);
        }
    }
}

} // namespace
} // namespace quarvane

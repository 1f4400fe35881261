#pragma once

// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+". The reader is strict: no leading "v", no missing parts, no
// leading zeros in numbers or numeric pre-release identifiers, no empty identifiers, nothing but
// [0-9A-Za-z-] in identifiers, and no surrounding whitespace (callers trim where a file allows it).

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quarvane {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;   // dot-separated identifiers, empty when there is none
    std::string build; // dot-separated identifiers, empty when there is none

    // "1.2.0", "1.2.0-beta.1", "1.2.0+build.5".
    std::string to_string() const;

    // Major, minor and patch as numbers; then the pre-release (a version without one ranks above the
    // same version with one; identifiers one by one, numeric ones as numbers and below alphanumeric
    // ones, alphanumeric ones in ASCII order, a list that is the start of a longer one ranks lower);
    // then the build metadata by the same identifier rules, an empty one ranking lowest.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

// Why a text is not a semantic version; `text()` is one line naming the fault.
struct SemVerError {
    enum class Kind {
        Empty,           // nothing at all
        UnexpectedEnd,   // the text stops inside a version
        UnexpectedChar,  // a character that cannot stand here
        LeadingZero,     // "01" as a number or numeric pre-release identifier
        Overflow,        // a number above 2^64 - 1
        EmptyIdentifier, // "1.0.0-", "1.0.0-a..b", "1.0.0+"
    };
    Kind kind = Kind::Empty;
    std::size_t position = 0; // byte offset of the fault
    char found = '\0';        // the character, for UnexpectedChar

    std::string text() const;
    friend bool operator==(const SemVerError&, const SemVerError&) = default;
};

std::expected<SemVer, SemVerError> parse_semver(std::string_view text);

} // namespace quarvane

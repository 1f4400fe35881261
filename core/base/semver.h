#pragma once

// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+". The reader is strict: no leading "v", no missing parts, no
// leading zeros in numbers or numeric pre-release identifiers, no empty identifiers, nothing but
// [0-9A-Za-z-] in identifiers, and no surrounding whitespace (callers trim where a file allows it).
// The install's version file, the update server's answer and every save carry one.

#include "core/base/json/codec_common.h"

#include <compare>
#include <cstddef>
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

// How a fault is worded: the update notice names the byte (`Position`: "unexpected character 'v' at
// position 0"); a save names the part of the version (`Part`: "unexpected character in major
// version"), as its readers have always reported it.
enum class SemVerWording : std::uint8_t { Position, Part };

// Why a text is not a semantic version.
struct SemVerError {
    enum class Kind : std::uint8_t {
        Empty,           // nothing at all
        UnexpectedEnd,   // the text stops inside a version
        UnexpectedChar,  // a character that cannot stand here
        LeadingZero,     // "01" as a number or numeric pre-release identifier
        Overflow,        // a number above 2^64 - 1
        EmptyIdentifier, // "1.0.0-", "1.0.0-a..b", "1.0.0+"
    };
    enum class Part : std::uint8_t { Major, Minor, Patch, Pre, Build };
    Kind kind = Kind::Empty;
    std::size_t position = 0; // byte offset of the fault
    char found = '\0';        // the character, for UnexpectedChar
    // The part whose text holds the fault, or the part sought where the text stops; `separator` when
    // a separator was wanted (after the part's number, or before it where the text stops).
    Part part = Part::Major;
    bool separator = false;

    // One line naming the fault.
    std::string text(SemVerWording wording = SemVerWording::Position) const;
    friend bool operator==(const SemVerError&, const SemVerError&) = default;
};

std::expected<SemVer, SemVerError> parse_semver(std::string_view text);

} // namespace quarvane

// A JSON string holding the version's text; a malformed text fails with the part wording.
template <>
struct quarvane::json::Codec<quarvane::SemVer> {
    using V = quarvane::SemVer;
    static bool decode(Reader& r, V& out);
    static bool decode(ValueDecoder& d, const Value& v, V& out);
    static void encode(Writer& w, const V& v) { w.string(v.to_string()); }
    static void debug(std::string& out, const V& v) { out += v.to_string(); }
};

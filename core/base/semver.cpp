/*
 * Parses, prints and orders semantic versions, and words parse errors in two styles. Parser walks
 * the text once, keeping in part_ which component it is in and in separator_ whether a dot or end
 * was being sought, so the first failure captures both in error_. Its helpers return bool, and
 * parse turns any false into that stored error. Ordering compares the three numbers, then ranks a
 * pre-release below none, then compares pre-release and build identifier lists. part_text and
 * position_text phrase one SemVerError two ways, and the JSON codecs at the end read a quoted
 * string and report with the part wording.
 */
#include "core/base/semver.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include <fmt/format.h>

namespace quarvane {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// '.' and '+' are not identifier characters; identifiers treats them as separators and leaves
// anything else to the caller.
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string counts as all digits, since all_of holds vacuously.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::expected<SemVer, SemVerError> parse() {
        if (text_.empty()) return fail(SemVerError::Kind::Empty);
        SemVer v;
        // The chain stops at the first failing step, which has already stored error_.
        if (!number(v.major, Part::Major) || !dot(Part::Major) || !number(v.minor, Part::Minor) ||
            !dot(Part::Minor) || !number(v.patch, Part::Patch))
            return std::unexpected(*error_);
        // peek yields '\0' at the end, so these checks need no separate bounds test.
        if (peek() == '-') {
            ++pos_;
            part_ = Part::Pre;
            if (!identifiers(v.pre, true)) return std::unexpected(*error_);
        }
        if (peek() == '+') {
            ++pos_;
            part_ = Part::Build;
            if (!identifiers(v.build, false)) return std::unexpected(*error_);
        }
        // Any character left after the version is reported with separator_ set. For example
        // "1.2.3x" fails at position 5 with found 'x' and part Patch, which part_text words as
        // "unexpected character in patch version".
        separator_ = true;
        if (pos_ < text_.size()) return fail(SemVerError::Kind::UnexpectedChar);
        return v;
    }

private:
    using Part = SemVerError::Part;

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    std::unexpected<SemVerError> fail(SemVerError::Kind kind) {
        // found is filled only for UnexpectedChar; the other kinds leave it '\0'.
        SemVerError e{kind, pos_, kind == SemVerError::Kind::UnexpectedChar ? peek() : '\0', part_,
                      separator_};
        error_ = e;
        return std::unexpected(e);
    }

    // A failure that the caller turns into its result through error_.
    bool failed(SemVerError::Kind kind) {
        (void)fail(kind);
        return false;
    }

    bool at_end_or_unexpected() {
        return failed(pos_ >= text_.size() ? SemVerError::Kind::UnexpectedEnd
                                           : SemVerError::Kind::UnexpectedChar);
    }

    bool number(std::uint64_t& out, Part part) {
        part_ = part;
        separator_ = false;
        const std::size_t start = pos_;
        if (!is_digit(peek())) return at_end_or_unexpected();
        std::uint64_t value = 0;
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // value * 10 + digit fits only when value <= (UINT64_MAX - digit) / 10. At
            // 1844674407370955161, digit 5 passes and gives UINT64_MAX, while digit 6 exceeds the
            // bound of 1844674407370955160 and fails.
            if (value > (UINT64_MAX - digit) / 10) {
                // The position is reset to the start of the number, so the error points at the
                // number and not at the digit that overflowed.
                pos_ = start;
                return failed(SemVerError::Kind::Overflow);
            }
            value = value * 10 + digit;
            ++pos_;
        }
        // This check runs after the digits are read, so "0" alone passes while "01" fails,
        // reported at its first digit. A run of zeros never overflows, so it always reaches this
        // check.
        if (text_[start] == '0' && pos_ - start > 1) {
            pos_ = start;
            return failed(SemVerError::Kind::LeadingZero);
        }
        out = value;
        return true;
    }

    // The dot after the number of `after`. Where the text stops, the next part is the one sought.
    bool dot(Part after) {
        separator_ = true;
        if (peek() != '.') {
            // When the text stops where a dot is wanted, the error names the next number. For "1",
            // part_ becomes Minor and part_text reports "unexpected end of input while parsing
            // minor version number". A wrong character keeps the current part. after is only Major
            // or Minor, so the +1 stays within the enumeration.
            part_ = pos_ >= text_.size() ? static_cast<Part>(static_cast<int>(after) + 1) : after;
            return at_end_or_unexpected();
        }
        ++pos_;
        return true;
    }

    // Dot-separated identifiers up to "+" or the end; numeric pre-release identifiers have no leading
    // zero.
    bool identifiers(std::string& out, bool pre) {
        const std::size_t start = pos_;
        for (;;) {
            const std::size_t ident = pos_;
            while (is_ident_char(peek()))
                ++pos_;
            // No identifier characters were read. A '.', a '+' or the end here means an empty
            // segment, as in "1.2.3-" or "1.2.3-a..b". Any other character, as in "1.2.3-_", is
            // unexpected.
            if (pos_ == ident) {
                if (pos_ < text_.size() && peek() != '.' && peek() != '+')
                    return failed(SemVerError::Kind::UnexpectedChar);
                return failed(SemVerError::Kind::EmptyIdentifier);
            }
            const std::string_view id = text_.substr(ident, pos_ - ident);
            // Only all-digit pre-release identifiers are checked: "01" fails, while "0", "0a" and
            // build "001" pass.
            if (pre && id.size() > 1 && id[0] == '0' && all_digits(id)) {
                pos_ = ident;
                return failed(SemVerError::Kind::LeadingZero);
            }
            // Stops at '+' or at any other non-identifier character. parse then checks what
            // follows, so "1.2.3-a_" fails there with part Pre.
            if (peek() != '.') break;
            ++pos_;
        }
        // The list is stored as one dotted string; compare_identifiers splits it again when
        // ordering.
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Part part_ = Part::Major;
    bool separator_ = false;
    // Every helper sets this before returning false, so parse's dereferences always find a value.
    std::optional<SemVerError> error_;
};

// One identifier against another: numeric ones by value (digit strings of any length, so no number
// can overflow) and below alphanumeric ones, alphanumeric ones in ASCII order. Numeric build
// identifiers may carry leading zeros; equal values then order by length, so the order stays total.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a);
    const bool nb = all_digits(b);
    // Numeric identifiers rank below alphanumeric ones, so "1" < "alpha".
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    if (na) {
        // Leading zeros are stripped to compare values; "000" becomes empty, which stands for 0.
        const auto strip = [](std::string_view s) {
            const auto first = s.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view{} : s.substr(first);
        };
        const std::string_view va = strip(a);
        const std::string_view vb = strip(b);
        // Without leading zeros, a shorter digit string is a smaller number, so "9" < "10" with no
        // conversion.
        if (auto c = va.size() <=> vb.size(); c != 0) return c;
        if (auto c = va.compare(vb) <=> 0; c != 0) return c;
        // Equal values differing only in zeros, such as "1" and "01", order by full length, so "1"
        // < "01".
        return a.size() <=> b.size();
    }
    // Byte order, so uppercase sorts before lowercase: "Z" < "a".
    return a.compare(b) <=> 0;
}

// Identifier lists one by one; a list that is the start of a longer one ranks lower.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t da = a.find('.');
        const std::size_t db = b.find('.');
        if (auto c = compare_identifier(a.substr(0, da), b.substr(0, db)); c != 0) return c;
        if (da == std::string_view::npos || db == std::string_view::npos) {
            if (da == db) return std::strong_ordering::equal;
            // For "alpha" against "alpha.1", the first segments tie and only a has ended, so a
            // ranks lower.
            return da == std::string_view::npos ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        a.remove_prefix(da + 1);
        b.remove_prefix(db + 1);
    }
}

} // namespace

std::expected<SemVer, SemVerError> parse_semver(std::string_view text) {
    return Parser(text).parse();
}

std::string SemVer::to_string() const {
    std::string s = fmt::format("{}.{}.{}", major, minor, patch);
    // pre and build are stored without their '-' and '+', so the markers are added back here.
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // "1.0.0-alpha" < "1.0.0": a missing pre-release ranks higher.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre.empty()) {
        if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    }
    // Build metadata also takes part in ordering: no build ranks below any build, so "1.0.0" <
    // "1.0.0+b". Since every tie-break ends in string equality, the ordering is equal only for
    // identical fields.
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a.build.empty()) return std::strong_ordering::equal;
    return compare_identifiers(a.build, b.build);
}

namespace {

std::string_view part_name(SemVerError::Part part) {
    switch (part) {
    case SemVerError::Part::Major:
        return "major";
    case SemVerError::Part::Minor:
        return "minor";
    case SemVerError::Part::Patch:
        return "patch";
    case SemVerError::Part::Pre:
        return "pre-release";
    case SemVerError::Part::Build:
        return "build metadata";
    }
    // Reached only for a value outside the enumerators.
    return "version";
}

SemVerError::Part next_part(SemVerError::Part part) {
    // Only called with Major or Minor, so the result is always a declared part.
    return static_cast<SemVerError::Part>(static_cast<int>(part) + 1);
}

// The part wording reads the text as three numbers, then "-" and "+" parts; a "-" or "+" where a
// number or its dot is wanted ends the numbers there.
std::string part_text(const SemVerError& e) {
    using Kind = SemVerError::Kind;
    using Part = SemVerError::Part;
    // From here, identifiers means the failure came from identifiers rather than from the three
    // numbers.
    const bool identifiers = e.part == Part::Pre || e.part == Part::Build;
    const std::string_view part = part_name(e.part);
    const auto missing_dot = [](Part sought) {
        return fmt::format("unexpected end of input while parsing {} version number", part_name(sought));
    };
    switch (e.kind) {
    case Kind::Empty:
        return "empty string, expected a semver version";
    case Kind::UnexpectedEnd:
        // dot has already advanced part_ to the number it was seeking. For "1.2", part is Patch
        // and the message is about the patch version number.
        if (e.separator) return missing_dot(e.part);
        // A number sought where the text stops: after "1." the second dot is missing.
        if (e.part == Part::Minor) return missing_dot(Part::Patch);
        // "1.2." stops with part Patch and gives "empty patch version number". The empty-text case
        // catches a missing major number earlier.
        return fmt::format("empty {} version number", part);
    case Kind::UnexpectedChar:
        if (identifiers) return fmt::format("unexpected character in {} identifier", part);
        // A '-' or '+' too early ends the numbers. "1-x" fails in dot(Major) and reads as a
        // missing minor number; "1.2-x" reads as a missing patch number.
        if (e.found == '-' || e.found == '+') {
            if (e.separator && e.part != Part::Patch) return missing_dot(next_part(e.part));
            // A sign where a number was sought: "1.-" gives a missing patch number, "1.2.-" gives
            // "empty patch version number", and "-" gives a missing minor number.
            if (!e.separator) {
                if (e.part == Part::Patch) return "empty patch version number";
                return missing_dot(e.part == Part::Major ? Part::Minor : Part::Patch);
            }
        }
        // "1..2" finds a dot where the minor number should be and reports it as empty.
        if (!e.separator && e.found == '.' && e.part != Part::Patch)
            return fmt::format("empty {} version number", part);
        return fmt::format("unexpected character in {} version", part);
    case Kind::LeadingZero:
        if (identifiers) return fmt::format("invalid leading zero in {} identifier", part);
        return fmt::format("invalid leading zero in {} version number", part);
    case Kind::Overflow:
        return fmt::format("value of {} version number exceeds u64::MAX", part);
    case Kind::EmptyIdentifier:
        return fmt::format("empty identifier segment in {}", part);
    }
    return "invalid semver version";
}

std::string position_text(const SemVerError& e) {
    using Kind = SemVerError::Kind;
    switch (e.kind) {
    case Kind::Empty:
        return "empty string, expected a semver version";
    case Kind::UnexpectedEnd:
        return "unexpected end of input while parsing a version";
    case Kind::UnexpectedChar:
        // Bytes outside printable ASCII are shown in hex. The cast to unsigned char keeps a byte
        // such as 0xE9 from comparing as negative when char is signed.
        if (static_cast<unsigned char>(e.found) < 0x20 || static_cast<unsigned char>(e.found) >= 0x7f) {
            return fmt::format("unexpected byte 0x{:02x} at position {}", static_cast<unsigned char>(e.found),
                               e.position);
        }
        return fmt::format("unexpected character '{}' at position {}", e.found, e.position);
    case Kind::LeadingZero:
        return fmt::format("invalid leading zero at position {}", e.position);
    case Kind::Overflow:
        return fmt::format("value out of range at position {}", e.position);
    case Kind::EmptyIdentifier:
        return fmt::format("empty identifier at position {}", e.position);
    }
    return "invalid semver version";
}

} // namespace

std::string SemVerError::text(SemVerWording wording) const {
    // Both wordings read the same fields; only the phrasing and whether the position is shown
    // differ.
    return wording == SemVerWording::Part ? part_text(*this) : position_text(*this);
}

} // namespace quarvane

namespace {
// The type name used in invalid-type messages by both codecs below.
constexpr std::string_view kExpected = "semver version";
} // namespace

bool quarvane::json::Codec<quarvane::SemVer>::decode(Reader& r, V& out) {
    // A negative result is handled as end of input; any token that does not start a string is a
    // type mismatch.
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c != '"') return r.peek_invalid_type(kExpected);
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    auto parsed = quarvane::parse_semver(s);
    if (parsed) {
        out = std::move(*parsed);
        return true;
    }
    // Parse errors use the part wording, not the byte position within the string.
    r.fail_custom(parsed.error().text(quarvane::SemVerWording::Part));
    r.fix_position();
    return false;
}

bool quarvane::json::Codec<quarvane::SemVer>::decode(ValueDecoder& d, const Value& v, V& out) {
    const std::string* s = v.as_string();
    // A non-string value fails with an invalid-type message naming what was found.
    if (s == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), kExpected));
    auto parsed = quarvane::parse_semver(*s);
    if (!parsed) return d.fail_custom(parsed.error().text(quarvane::SemVerWording::Part));
    out = std::move(*parsed);
    return true;
}

/*
 * Parses and prints Semantic Versioning texts and carries them through JSON as strings. parse
 * first splits off the build part at the first '+', then the pre-release part at the first '-' of
 * what remains. It checks each of these as dot-separated identifiers and only then reads the three
 * numbers, returning a message for the first fault it meets. Both JSON decode paths, streaming and
 * over a buffered value, run the string through parse and report its message as a custom error.
 */
#include "core/saves/semantic_version.h"

#include <charconv>

#include <fmt/format.h>

namespace quarvane::saves {
namespace {

// The expected-type wording used when the JSON value is not a string.
constexpr std::string_view kExpected = "semver version";

bool is_alnum_or_hyphen(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Checks run in order: an empty part, then any non-digit, then a leading zero on a part of more
// than one digit ("01" fails, "0" passes). After these, from_chars can fail only by overflow,
// which is why its message names u64::MAX.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, std::string_view what) {
    if (part.empty()) return std::unexpected(fmt::format("empty {} version number", what));
    if (!all_digits(part)) return std::unexpected(fmt::format("unexpected character in {} version", what));
    if (part.size() > 1 && part[0] == '0')
        return std::unexpected(fmt::format("invalid leading zero in {} version number", what));
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size())
        return std::unexpected(fmt::format("value of {} version number exceeds u64::MAX", what));
    return value;
}

// Dot-separated identifiers; numeric ones of a pre-release take no leading zero.
std::expected<void, std::string> check_identifiers(std::string_view part, std::string_view what,
                                                   bool numeric_rule) {
    if (part.empty()) return std::unexpected(fmt::format("empty identifier segment in {}", what));
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = part.find('.', start);
        const std::string_view id =
            part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
        // An empty id catches doubled, leading and trailing dots; for example "rc..1" yields an
        // empty id between the two dots.
        if (id.empty()) return std::unexpected(fmt::format("empty identifier segment in {}", what));
        for (char c : id) {
            if (!is_alnum_or_hyphen(c))
                return std::unexpected(fmt::format("unexpected character in {} identifier", what));
        }
        // Only pre-release identifiers made wholly of digits are held to this rule: "01" fails but
        // "0a1" passes, and build metadata accepts "01".
        if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id))
            return std::unexpected(fmt::format("invalid leading zero in {} identifier", what));
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

} // namespace

std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    SemanticVersion v;
    std::string_view rest = text;
    // '+' is split off first, so a '-' inside the build part ("1.0.0+x-y") stays in build and does
    // not start a pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (auto ok = check_identifiers(v.build, "build metadata", false); !ok)
            return std::unexpected(ok.error());
    }
    // The search covers only the text before any '+' and stops at the first '-', so "1.0.0-a-b"
    // gives pre "a-b".
    if (const std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
        v.pre = std::string(rest.substr(minus + 1));
        rest = rest.substr(0, minus);
        if (auto ok = check_identifiers(v.pre, "pre-release", true); !ok) return std::unexpected(ok.error());
    }
    const std::size_t dot1 = rest.find('.');
    if (dot1 == std::string_view::npos)
        return std::unexpected(std::string("unexpected end of input while parsing minor version number"));
    const std::size_t dot2 = rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos)
        return std::unexpected(std::string("unexpected end of input while parsing patch version number"));
    auto major = parse_number(rest.substr(0, dot1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(rest.substr(dot2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemanticVersion::to_string() const {
    // Separators are added only for non-empty parts. A successful parse never leaves pre or build
    // empty after its separator and rejects leading zeros, so printing a parsed version gives back
    // its text.
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

} // namespace quarvane::saves

bool quarvane::json::Codec<quarvane::saves::SemanticVersion>::decode(Reader& r, V& out) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c != '"') return r.peek_invalid_type(quarvane::saves::kExpected);
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    auto parsed = V::parse(s);
    if (parsed) {
        out = std::move(*parsed);
        return true;
    }
    r.fail_custom(std::move(parsed.error()));
    r.fix_position();
    return false;
}

bool quarvane::json::Codec<quarvane::saves::SemanticVersion>::decode(ValueDecoder& d, const Value& v,
                                                                     V& out) {
    const std::string* s = v.as_string();
    if (s == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), quarvane::saves::kExpected));
    auto parsed = V::parse(*s);
    if (!parsed) return d.fail_custom(std::move(parsed.error()));
    out = std::move(*parsed);
    return true;
}

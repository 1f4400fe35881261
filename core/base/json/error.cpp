/*
 * Builds the text of every decoding message. Error::text adds a position suffix, and
 * syntax_message maps each Syntax code to a fixed phrase. The other msg functions build type,
 * value, length, field and variant messages from an Unexpected or from names. describe turns an
 * Unexpected into the words that invalid_type and invalid_value embed, using float_plain for
 * floats and debug_quoted for strings. None of the functions keeps state, so they can be called in
 * any order.
 */
#include "core/base/json/error.h"

#include "core/base/quote_text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarvane::json {

std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

namespace msg {

std::string_view syntax_message(Syntax code) {
    switch (code) {
    case Syntax::EofWhileParsingList:
        return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject:
        return "EOF while parsing an object";
    case Syntax::EofWhileParsingString:
        return "EOF while parsing a string";
    case Syntax::EofWhileParsingValue:
        return "EOF while parsing a value";
    case Syntax::ExpectedColon:
        return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd:
        return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd:
        return "expected `,` or `}`";
    case Syntax::ExpectedSomeIdent:
        return "expected ident";
    case Syntax::ExpectedSomeValue:
        return "expected value";
    case Syntax::InvalidEscape:
        return "invalid escape";
    case Syntax::InvalidNumber:
        return "invalid number";
    case Syntax::NumberOutOfRange:
        return "number out of range";
    case Syntax::InvalidUnicodeCodePoint:
        return "invalid unicode code point";
    case Syntax::ControlCharacterWhileParsingString:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::KeyMustBeAString:
        return "key must be a string";
    case Syntax::LoneLeadingSurrogateInHexEscape:
        return "lone leading surrogate in hex escape";
    case Syntax::TrailingComma:
        return "trailing comma";
    case Syntax::TrailingCharacters:
        return "trailing characters";
    case Syntax::UnexpectedEndOfHexEscape:
        return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded:
        return "recursion limit exceeded";
    }
    // Reached only for a value outside the enumerators, since every named Syntax code returns
    // inside the switch.
    return "invalid JSON";
}

std::string float_plain(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out;
    // The sign is taken with signbit rather than v < 0, so -0.0 keeps its sign and prints as
    // "-0.0".
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (v == 0.0) return out + "0.0";
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double, in the form d.ddde±XX; the code below splits the digits from the exponent and lays
    // them out again in plain notation.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digits += c;
    }
    int exp = 0;
    // A '+' after the 'e' is skipped because from_chars for integers does not accept one, while a
    // '-' is left for from_chars to read.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    // Example: 1234.5 gives "1.2345e+03", digits "12345" and exponent 3, so int_len is 4 and the
    // output is "1234.5"; 100.0 gives digits "1" and exponent 2, padded with zeros to "100.0".
    if (exp >= 0) {
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, int_len);
            out += '.';
            out += digits.substr(int_len);
        }
    } else {
        // For a negative exponent, -exp - 1 zeros follow the point, so 0.005 ("5e-03") becomes
        // "0." + "00" + "5".
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

std::string debug_quoted(std::string_view text) {
    return quote_text(text, C1Controls::Escape);
}

std::string describe(const Unexpected& found) {
    switch (found.kind) {
    case Unexpected::Kind::Null:
        return "null";
    case Unexpected::Kind::Bool:
        return found.boolean ? "boolean `true`" : "boolean `false`";
    case Unexpected::Kind::Unsigned:
        return fmt::format("integer `{}`", found.u);
    case Unexpected::Kind::Signed:
        return fmt::format("integer `{}`", found.i);
    case Unexpected::Kind::Float:
        return fmt::format("floating point `{}`", float_plain(found.f));
    case Unexpected::Kind::Str:
        return "string " + debug_quoted(found.str);
    case Unexpected::Kind::Seq:
        return "sequence";
    case Unexpected::Kind::Map:
        return "map";
    case Unexpected::Kind::UnitVariant:
        return "unit variant";
    }
    // Reached only for a Kind value outside the enumerators.
    return "value";
}

std::string missing_field(std::string_view field) {
    return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
    return fmt::format("duplicate field `{}`", field);
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
    // The wording depends on the count. One name is quoted alone, two are joined by "or", and
    // three or more read "one of `a`, `b`, `c`".
    if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", found);
    std::string out = fmt::format("unknown variant `{}`, expected ", found);
    if (expected.size() == 1) {
        out += fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        out += fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        out += "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0) out += ", ";
            out += fmt::format("`{}`", expected[i]);
        }
    }
    return out;
}

std::string invalid_type(const Unexpected& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string elements_in_sequence(std::size_t count) {
    // Exactly one element gets the singular wording; zero and every other count use the plural.
    if (count == 1) return "1 element in sequence";
    return fmt::format("{} elements in sequence", count);
}

std::string untagged_mismatch(std::string_view enum_name) {
    return fmt::format("data did not match any variant of untagged enum {}", enum_name);
}

std::string uuid_failed(std::string_view reason) {
    return fmt::format("UUID parsing failed: {}", reason);
}

} // namespace msg
} // namespace quarvane::json

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarvane::json {

// One decoding failure. `line` is 0 when the fault has no place in a text (found while reading a
// buffered `Value`, or a record-level fault raised at the very top of a message). Otherwise `line`
// counts from 1 and `column` is the 1-based byte column of the last byte the reader had consumed
// (column 0 when nothing on that line was consumed yet, as for an empty text).
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    // The message, followed by " at line L column C" when the error has a position.
    std::string text() const;
};

// Faults of the JSON text itself; their texts are in `syntax_message`.
enum class Syntax : std::uint8_t {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

// What a reader found where it wanted something else; `describe` gives the words of a message.
struct Unexpected {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map, UnitVariant };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::string_view str;

    static Unexpected null() { return {}; }
    static Unexpected of_bool(bool b) {
        Unexpected u;
        u.kind = Kind::Bool;
        u.boolean = b;
        return u;
    }
    static Unexpected of_unsigned(std::uint64_t v) {
        Unexpected u;
        u.kind = Kind::Unsigned;
        u.u = v;
        return u;
    }
    static Unexpected of_signed(std::int64_t v) {
        Unexpected u;
        u.kind = Kind::Signed;
        u.i = v;
        return u;
    }
    static Unexpected of_float(double v) {
        Unexpected u;
        u.kind = Kind::Float;
        u.f = v;
        return u;
    }
    static Unexpected of_str(std::string_view s) {
        Unexpected u;
        u.kind = Kind::Str;
        u.str = s;
        return u;
    }
    static Unexpected of_kind(Kind k) {
        Unexpected u;
        u.kind = k;
        return u;
    }
    static Unexpected seq() { return of_kind(Kind::Seq); }
    static Unexpected map() { return of_kind(Kind::Map); }
    static Unexpected unit_variant() { return of_kind(Kind::UnitVariant); }
};

// The one table of message texts. Every decoding path (text reader, buffered value, hand-written
// codecs) builds its messages through these functions, so the same fault always reads the same.
namespace msg {
std::string_view syntax_message(Syntax code);
// "null", "boolean `true`", "integer `5`", "floating point `2.0`", "string \"x\"", "sequence", "map",
// "unit variant".
std::string describe(const Unexpected& found);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected);
std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "2 elements in sequence" / "1 element in sequence": an array with values left over.
std::string elements_in_sequence(std::size_t count);
std::string untagged_mismatch(std::string_view enum_name);
std::string uuid_failed(std::string_view reason);
// The debug form of a text: quoted, with escapes ("a\"b\n").
std::string debug_quoted(std::string_view text);
// The shortest round-trip digits of `v` in plain notation, with ".0" added to whole numbers.
std::string float_plain(double v);
} // namespace msg

} // namespace quarvane::json

/*
 * Gives the scalar types their JSON codecs. Each Codec specialization has two decode paths: one
 * reads straight from a Reader's text, the other from an already buffered Value through a
 * ValueDecoder. Each also has an encode to a Writer and a debug rendering into a string. Failures
 * are reported through the Reader's or ValueDecoder's fail calls and signalled by a false return,
 * so callers only test the bool. Both integer decode paths send out-of-range and wrong-kind
 * numbers through detail::number_to_int, so their messages match, while SecretText and Value reuse
 * the string and buffered-value machinery instead of parsing on their own.
 */
#pragma once

// Codecs of booleans, integers, floats, strings, UUIDs and buffered values.

#include "core/base/json/codec_common.h"
#include "core/base/json/secret_text.h"
#include "core/base/uuid.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quarvane::json {

// ---- scalars ---------------------------------------------------------------------------------------

template <>
struct Codec<bool> {
    static bool decode(Reader& r, bool& out) {
        // parse_whitespace yields the next character without consuming it, as the later eat calls
        // show, and a negative value at end of input; every Reader decoder here starts this way.
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        // Only the first letter picks the value, and parse_ident then demands the remaining
        // letters. Input like "tree" therefore fails after out was already written.
        if (c == 't') {
            r.eat();
            out = true;
            return r.parse_ident("rue");
        }
        if (c == 'f') {
            r.eat();
            out = false;
            return r.parse_ident("alse");
        }
        // Any other leading character, such as a digit or a quote, is reported as a type mismatch
        // against "a boolean", not as a syntax error.
        return r.peek_invalid_type("a boolean");
    }
    static bool decode(ValueDecoder& d, const Value& v, bool& out) {
        if (const bool* b = v.as_bool()) {
            out = *b;
            return true;
        }
        return d.fail_custom(msg::invalid_type(v.unexpected(), "a boolean"));
    }
    static void encode(Writer& w, bool v) { w.boolean(v); }
    static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

namespace detail {
// Picks an integer type's short name from its signedness and size for error messages: int16_t
// gives "i16", and any size above 4 bytes falls to the 64-bit name.
template <class I>
constexpr std::string_view int_name() {
    if constexpr (std::is_signed_v<I>) {
        if constexpr (sizeof(I) == 1)
            return "i8";
        else if constexpr (sizeof(I) == 2)
            return "i16";
        else if constexpr (sizeof(I) == 4)
            return "i32";
        else
            return "i64";
    } else {
        if constexpr (sizeof(I) == 1)
            return "u8";
        else if constexpr (sizeof(I) == 2)
            return "u16";
        else if constexpr (sizeof(I) == 4)
            return "u32";
        else
            return "u64";
    }
}

// Converts a number into integer I, or gives the message of the fault.
template <class I>
bool number_to_int(const Number& n, I& out, std::string& message) {
    // Each Number kind is checked against I's range. A U64 of 300 for uint8_t exceeds the maximum
    // 255 and yields an invalid-value message naming "u8".
    constexpr std::string_view name = int_name<I>();
    switch (n.kind) {
    case Number::Kind::U64:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            out = static_cast<I>(n.u);
            return true;
        }
        message = msg::invalid_value(Unexpected::of_unsigned(n.u), name);
        return false;
    case Number::Kind::I64:
        if constexpr (std::is_signed_v<I>) {
            if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
                n.i <= static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
                out = static_cast<I>(n.i);
                return true;
            }
        }
        message = msg::invalid_value(Unexpected::of_signed(n.i), name);
        return false;
    // An F64 number counts as a wrong type, not a wrong value, so it leaves the switch for the
    // invalid-type message whatever its value.
    case Number::Kind::F64:
        break;
    }
    message = msg::invalid_type(Unexpected::of_float(n.f), name);
    return false;
}
} // namespace detail

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) struct Codec<I> {
    static constexpr std::string_view name = detail::int_name<I>();
    // Range test for the int64 from the small-integer scan. For uint8_t, -1 and 300 fail and 255
    // passes. The unsigned branch tests the sign first, so the cast to uint64 cannot wrap a
    // negative into range.
    static constexpr bool fits(std::int64_t v) {
        if constexpr (std::is_signed_v<I>) {
            return v >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
                   v <= static_cast<std::int64_t>(std::numeric_limits<I>::max());
        } else {
            return v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<I>::max();
        }
    }
    static bool decode(Reader& r, I& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        // Short integers in range are read in place; the rest, and any fault, the full way.
        std::int64_t small = 0;
        if (const std::size_t length = r.scan_small_integer(small); length > 0 && fits(small)) {
            r.skip(length);
            out = static_cast<I>(small);
            return true;
        }
        Number n;
        // The minus is consumed here, so parse_integer sees only the digits and learns the sign
        // from its flag.
        if (c == '-') {
            r.eat();
            if (!r.parse_integer(false, n)) return false;
        } else if (c >= '0' && c <= '9') {
            if (!r.parse_integer(true, n)) return false;
        } else {
            // Input that cannot start a number, such as a quote or a letter, is a type mismatch
            // reported under the integer's name.
            return r.peek_invalid_type(name);
        }
        // Fast paths: the common small integer, either sign.
        if (n.kind == Number::Kind::U64 && n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            out = static_cast<I>(n.u);
            return true;
        }
        if constexpr (std::is_signed_v<I>) {
            if (n.kind == Number::Kind::I64 &&
                n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                out = static_cast<I>(n.i);
                return true;
            }
        }
        std::string message;
        if (detail::number_to_int(n, out, message)) return true;
        r.fail_custom(std::move(message));
        r.fix_position();
        return false;
    }
    // Only integer-kind buffered values are repacked into a Number, so number_to_int applies the
    // same range checks and messages as the text path. A float or any non-number Value is an
    // invalid type.
    static bool decode(ValueDecoder& d, const Value& v, I& out) {
        Number n;
        if (const auto* u = v.as_u64()) {
            n.kind = Number::Kind::U64;
            n.u = *u;
        } else if (const auto* i = v.as_i64()) {
            n.kind = Number::Kind::I64;
            n.i = *i;
        } else {
            return d.fail_custom(msg::invalid_type(v.unexpected(), name));
        }
        std::string message;
        if (detail::number_to_int(n, out, message)) return true;
        return d.fail_custom(std::move(message));
    }
    // Signed types widen to the writer's i64 call and unsigned ones to u64, so every width shares
    // those two writer calls.
    static void encode(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>)
            w.i64(v);
        else
            w.u64(v);
    }
    static void debug(std::string& out, I v) {
        if constexpr (std::is_signed_v<I>)
            detail::append_i64(out, v);
        else
            detail::append_u64(out, v);
    }
};

template <class F>
requires(std::is_same_v<F, float> || std::is_same_v<F, double>) struct Codec<F> {
    static constexpr std::string_view name = std::is_same_v<F, float> ? "f32" : "f64";
    // Integer-kind numbers convert to F by the usual arithmetic conversion, so a JSON 3 decodes to
    // 3.0. Only the F64 kind uses the stored double.
    static F from_number(const Number& n) {
        switch (n.kind) {
        case Number::Kind::U64:
            return static_cast<F>(n.u);
        case Number::Kind::I64:
            return static_cast<F>(n.i);
        case Number::Kind::F64:
            break;
        }
        return static_cast<F>(n.f);
    }
    static bool decode(Reader& r, F& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        // A float accepts any number form, integer or fractional, but the first character must be
        // a minus or a digit. A quote, a letter, a leading '+' or '.' is a type mismatch.
        if (c != '-' && !(c >= '0' && c <= '9')) return r.peek_invalid_type(name);
        Number n;
        if (!r.parse_any_number(n)) return false;
        out = from_number(n);
        return true;
    }
    // Mirrors the text path: both integer kinds convert to F, and a stored double is narrowed when
    // F is float.
    static bool decode(ValueDecoder& d, const Value& v, F& out) {
        if (const auto* u = v.as_u64())
            out = static_cast<F>(*u);
        else if (const auto* i = v.as_i64())
            out = static_cast<F>(*i);
        else if (const auto* f = v.as_f64())
            out = static_cast<F>(*f);
        else
            return d.fail_custom(msg::invalid_type(v.unexpected(), name));
        return true;
    }
    static void encode(Writer& w, F v) {
        if constexpr (std::is_same_v<F, float>)
            w.f32(v);
        else
            w.f64(v);
    }
    static void debug(std::string& out, F v) {
        if constexpr (std::is_same_v<F, float>)
            detail::debug_f32(out, v);
        else
            detail::debug_f64(out, v);
    }
};

template <>
struct Codec<std::string> {
    static bool decode(Reader& r, std::string& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        if (c != '"') return r.peek_invalid_type("a string");
        r.eat();
        std::string_view s;
        // parse_string yields a view of the decoded text, and assign copies it so that out owns
        // its characters.
        if (!r.parse_string(s)) return false;
        out.assign(s);
        return true;
    }
    static bool decode(ValueDecoder& d, const Value& v, std::string& out) {
        if (const auto* s = v.as_string()) {
            out = *s;
            return true;
        }
        return d.fail_custom(msg::invalid_type(v.unexpected(), "a string"));
    }
    static void encode(Writer& w, const std::string& v) { w.string(v); }
    static void debug(std::string& out, const std::string& v) { out += msg::debug_quoted(v); }
};

template <>
struct Codec<Uuid> {
    static bool decode(Reader& r, Uuid& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        if (c != '"') return r.peek_invalid_type("a UUID string");
        r.eat();
        std::string_view s;
        // The whole string is read before Uuid::parse runs, so a malformed UUID fails after the
        // string was consumed. Its parse error becomes a custom message, and fix_position follows
        // as in the integer path.
        if (!r.parse_string(s)) return false;
        auto parsed = Uuid::parse(s);
        if (parsed) {
            out = *parsed;
            return true;
        }
        r.fail_custom(msg::uuid_failed(parsed.error()));
        r.fix_position();
        return false;
    }
    static bool decode(ValueDecoder& d, const Value& v, Uuid& out) {
        const auto* s = v.as_string();
        if (s == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "a UUID string"));
        auto parsed = Uuid::parse(*s);
        if (!parsed) return d.fail_custom(msg::uuid_failed(parsed.error()));
        out = *parsed;
        return true;
    }
    // The UUID's text form is built in a temporary string and written as a JSON string, the same
    // form decode reads.
    static void encode(Writer& w, const Uuid& v) {
        std::string s;
        v.append_to(s);
        w.string(s);
    }
    static void debug(std::string& out, const Uuid& v) { v.append_to(out); }
};

template <>
struct Codec<Value> {
    // Text input is buffered whole by read_value; from an already buffered value, decoding is a
    // plain copy of v.
    static bool decode(Reader& r, Value& out) { return read_value(r, out); }
    static bool decode(ValueDecoder&, const Value& v, Value& out) {
        out = v;
        return true;
    }
    static void encode(Writer& w, const Value& v);
    static void debug(std::string& out, const Value& v);
};

template <>
struct Codec<SecretText> {
    // SecretText reads and writes exactly like its text member, so its JSON is a plain string.
    // Only debug differs, printing a fixed placeholder so the text never reaches debug output.
    static bool decode(Reader& r, SecretText& out) { return Codec<std::string>::decode(r, out.text); }
    static bool decode(ValueDecoder& d, const Value& v, SecretText& out) {
        return Codec<std::string>::decode(d, v, out.text);
    }
    static void encode(Writer& w, const SecretText& v) { Codec<std::string>::encode(w, v.text); }
    static void debug(std::string& out, const SecretText&) { out += "\"<redacted>\""; }
};

} // namespace quarvane::json

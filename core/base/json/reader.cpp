/*
 * A pull reader over one JSON text: a byte cursor pos_ walks text_, and each method consumes one
 * piece (identifier, number, string, separator or a whole skipped value) and returns false on
 * failure. Every failure goes through set_error, which records only the first error and derives
 * its line and column from a byte index unless quiet_ is set. Integers are read as u64 or i64 and
 * fall back to parse_float_text on overflow, fraction or exponent. Strings come back as views into
 * text_, or into scratch_ once an escape forces a copy. ignore_value skips a value iteratively
 * using ignore_stack_.
 */
#include "core/base/json/reader.h"

#include "core/base/utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace quarvane::json {

// F64, and any kind outside the three enumerators, leaves the switch and is reported as a float.
Unexpected Number::unexpected() const {
    switch (kind) {
    case Kind::U64:
        return Unexpected::of_unsigned(u);
    case Kind::I64:
        return Unexpected::of_signed(i);
    case Kind::F64:
        break;
    }
    return Unexpected::of_float(f);
}

namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any byte that is not a hex digit, so the caller can consume all four bytes before
// it rejects the escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool Reader::set_error(std::string message, std::size_t index, bool positioned) {
    // Once failed_ is set, later failures return false without touching error_, so follow-up
    // failures cannot replace the first cause; fix_position clears the flag only to record the
    // same message again.
    if (failed_) return false;
    failed_ = true;
    error_.message = std::move(message);
    error_.line = 0;
    error_.column = 0;
    if (positioned && !quiet_) {
        const std::string_view before = text_.substr(0, std::min(index, text_.size()));
        const auto nl = before.rfind('\n');
        const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
        error_.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        error_.column = before.size() - line_start;
    }
    return false;
}

bool Reader::fail(Syntax code) {
    return set_error(std::string(msg::syntax_message(code)), pos_, true);
}

bool Reader::fail_peek(Syntax code) {
    // The peeked byte, not yet consumed, is counted as consumed so the column points at it; the
    // index is clamped so an error at the end of the text stays within its size.
    return set_error(std::string(msg::syntax_message(code)), std::min(text_.size(), pos_ + 1), true);
}

bool Reader::fail_custom(std::string message) {
    // The error gets no position here; fix_position can attach the current one later.
    return set_error(std::move(message), 0, false);
}

void Reader::fix_position() {
    // Attaches pos_ to an error that was raised without a position. failed_ is cleared first
    // because set_error would otherwise refuse to record again. An error that already has a line
    // is left as it is, and so is any error in quiet mode.
    if (!failed_ || error_.line != 0 || quiet_) return;
    std::string message = std::move(error_.message);
    failed_ = false;
    set_error(std::move(message), pos_, true);
}

bool Reader::parse_ident(std::string_view rest) {
    // Each byte is consumed before it is compared, so the column of a mismatch points at the wrong
    // byte itself.
    for (char expected : rest) {
        if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingValue);
        const char c = text_[pos_++];
        if (c != expected) return fail(Syntax::ExpectedSomeIdent);
    }
    return true;
}

// ---- numbers ---------------------------------------------------------------------------------------

bool Reader::parse_integer(bool positive, Number& out) {
    // For a negative number the caller has already consumed '-', so start steps back one byte to
    // include the sign in the text later handed to from_chars.
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingValue);
    const char c = text_[pos_++];
    if (c == '0') {
        // A leading zero followed by another digit, as in "012", is rejected; "0" alone, or "0.5",
        // goes on.
        if (is_digit(peek())) return fail_peek(Syntax::InvalidNumber);
        // parse_number_tail returns false without an error when a fraction or exponent follows,
        // which selects the float path; failed_ tells that case apart from a real failure.
        return parse_number_tail(positive, 0, out) ||
               (failed_ ? false : parse_float_text(positive, start, out));
    }
    if (c < '1' || c > '9') return fail(Syntax::InvalidNumber);
    std::uint64_t sig = static_cast<std::uint64_t>(c - '0');
    for (;;) {
        const int p = peek();
        if (!is_digit(p)) break;
        const auto digit = static_cast<std::uint64_t>(p - '0');
        // The overflow test runs before the multiplication. With sig 1844674407370955161, digit 5
        // still fits (18446744073709551615) but digit 6 does not, so 18446744073709551616 is read
        // again as a float from start.
        if (sig > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            // Too large for u64: the number is read as a float.
            return parse_float_text(positive, start, out);
        }
        ++pos_;
        sig = sig * 10 + digit;
    }
    if (parse_number_tail(positive, sig, out)) return true;
    if (failed_) return false;
    return parse_float_text(positive, start, out);
}

// An integer without fraction or exponent is completed here; returns false (without error) when a
// fraction or exponent follows, so that the caller reads the number as a float.
bool Reader::parse_number_tail(bool positive, std::uint64_t sig, Number& out) {
    const int p = peek();
    if (p == '.' || p == 'e' || p == 'E') return false;
    if (positive) {
        out.kind = Number::Kind::U64;
        out.u = sig;
        return true;
    }
    if (sig == 0 || sig > (std::uint64_t{1} << 63)) {
        // -0 and integers below i64's range become floats.
        out.kind = Number::Kind::F64;
        out.f = -static_cast<double>(sig);
        return true;
    }
    out.kind = Number::Kind::I64;
    // 2^63 cannot be negated as a positive i64, so it maps straight to the minimum;
    // "-9223372036854775808" is therefore I64, while "-9223372036854775809" took the float branch
    // above.
    out.i = sig == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(sig);
    return true;
}

// Reads the rest of a float (remaining integer digits, fraction, exponent) with the reader's rules
// on malformed numbers, then converts the whole text [start, pos_) to the nearest double.
bool Reader::parse_float_text(bool positive, std::size_t start, Number& out) {
    // When called after an integer overflow, pos_ sits at the digit that did not fit, so the
    // digits already passed in [start, pos_) are counted first; leading zeros and the sign are not
    // counted.
    bool nonzero = false;
    long long int_digits = 0; // significant integer digits (after leading zeros)
    for (std::size_t i = start; i < pos_; ++i) {
        const char c = text_[i];
        if (c >= '1' && c <= '9') nonzero = true;
        if (is_digit(c) && (nonzero || int_digits > 0)) ++int_digits;
    }
    // Integer digits can remain here only when the integer path stopped early on overflow.
    while (is_digit(peek())) {
        if (text_[pos_] != '0') nonzero = true;
        if (nonzero) ++int_digits;
        ++pos_;
    }
    long long first_frac_nonzero = 0; // position of the first non-zero fraction digit (1-based)
    if (peek() == '.') {
        ++pos_;
        bool any = false;
        long long k = 0;
        while (is_digit(peek())) {
            ++k;
            if (text_[pos_] != '0' && !nonzero) {
                nonzero = true;
                first_frac_nonzero = k;
            }
            ++pos_;
            any = true;
        }
        // A point must be followed by at least one digit: "1." at the end of the text is
        // EofWhileParsingValue, and "1.x" is InvalidNumber.
        if (!any) {
            if (pos_ >= text_.size()) return fail_peek(Syntax::EofWhileParsingValue);
            return fail_peek(Syntax::InvalidNumber);
        }
    }
    long long exp = 0;
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        bool exp_positive = true;
        if (peek() == '+') {
            ++pos_;
        } else if (peek() == '-') {
            ++pos_;
            exp_positive = false;
        }
        // An exponent needs a digit after its optional sign, so "1e" and "1e+" both fail.
        if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingValue);
        const char c = text_[pos_++];
        if (!is_digit(c)) return fail(Syntax::InvalidNumber);
        exp = c - '0';
        while (is_digit(peek())) {
            const int digit = text_[pos_] - '0';
            ++pos_;
            if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                // An exponent beyond i32: infinity is refused, anything else is zero.
                if (nonzero && exp_positive) return fail(Syntax::NumberOutOfRange);
                while (is_digit(peek()))
                    ++pos_;
                out.kind = Number::Kind::F64;
                out.f = positive ? 0.0 : -0.0;
                return true;
            }
            exp = exp * 10 + digit;
        }
        if (!exp_positive) exp = -exp;
    }
    out.kind = Number::Kind::F64;
    // When every significant digit is zero, as in "0.000e5", the result is a signed zero with no
    // conversion and no range check.
    if (!nonzero) {
        out.f = positive ? 0.0 : -0.0;
        return true;
    }
    // Decimal exponent of the first significant digit, roughly: decides overflow against underflow.
    const long long magnitude = (int_digits > 0 ? int_digits - 1 : -first_frac_nonzero) + exp;
    // Example: "123.4e5" has 3 integer digits, so its magnitude is 2 + 5 = 7; "0.0012" has its
    // first nonzero fraction digit in third place, so its magnitude is -3. Above 310 the value is
    // too large for a double and below -400 it rounds to zero, so both cases are settled without
    // from_chars.
    if (magnitude > 310) return fail(Syntax::NumberOutOfRange);
    if (magnitude < -400) {
        out.f = positive ? 0.0 : -0.0;
        return true;
    }
    double v = 0.0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto res = std::from_chars(first, last, v);
    // The magnitude is only an estimate near the limits, so the range result of from_chars
    // decides: a positive magnitude fails, and any other becomes a signed zero.
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) return fail(Syntax::NumberOutOfRange);
        out.f = positive ? 0.0 : -0.0;
        return true;
    }
    // An infinite result is refused like any other overflow; a finite value keeps the nearest
    // double that from_chars returns.
    if (res.ec != std::errc() || std::isinf(v)) return fail(Syntax::NumberOutOfRange);
    out.f = v;
    return true;
}

// ---- strings ---------------------------------------------------------------------------------------

namespace {

// The bytes of `word` (eight bytes of text, first byte lowest) that a string cannot pass over
// unexamined: the closing quote, a backslash, a control character, or the start of a multi-byte
// sequence. Only the lowest set byte is exact (a borrow may mark bytes above it), which is all the
// caller uses.
std::uint64_t string_stops(std::uint64_t word) {
    // (v - ones) & ~v & high sets the top bit of each zero byte of v. XOR with a byte repeated in
    // every lane zeroes exactly the lanes equal to that byte. Subtracting 0x20 per lane flags
    // bytes below 0x20, and word & high flags every byte with its top bit set.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    return zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) |
           ((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh);
}

} // namespace

bool Reader::parse_string(std::string_view& out) {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    const char* data = text_.data();
    while (pos_ < n) {
        // On little-endian machines the first text byte is the lowest byte of word, so countr_zero
        // / 8 gives the index of the first stop byte; other byte orders use only the
        // byte-at-a-time checks below.
        if constexpr (std::endian::native == std::endian::little) {
            // Plain ASCII goes eight bytes at a time, straight to the first byte that needs a look.
            while (n - pos_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, data + pos_, sizeof word);
                if (const std::uint64_t stops = string_stops(word)) {
                    pos_ += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                    break;
                }
                pos_ += 8;
            }
            if (pos_ >= n) break;
        }
        const auto c = static_cast<unsigned char>(data[pos_]);
        if (c == '"') {
            // No escape was seen, so the result is a view into text_ itself and nothing is copied.
            out = text_.substr(start, pos_ - start);
            ++pos_;
            return true;
        }
        // From the first backslash on, the string must be unescaped into scratch_, so the slow
        // path takes over with the bytes scanned so far.
        if (c == '\\') return parse_string_slow(start, out);
        if (c < 0x20) {
            ++pos_;
            return fail(Syntax::ControlCharacterWhileParsingString);
        }
        if (c < 0x80) {
            ++pos_;
            continue;
        }
        // A byte of 0x80 or above starts a multi-byte sequence; validate_utf8_at checks the whole
        // sequence and moves pos_ past it.
        if (!validate_utf8_at(pos_)) return false;
    }
    return fail(Syntax::EofWhileParsingString);
}

bool Reader::validate_utf8_at(std::size_t& i) {
    const std::size_t len = utf8_sequence_length(text_, i);
    if (len == 0) {
        // On a bad sequence pos_ moves just past its first byte, so the error column points at
        // that byte.
        pos_ = i + 1;
        return fail(Syntax::InvalidUnicodeCodePoint);
    }
    i += len;
    return true;
}

bool Reader::parse_string_slow(std::size_t start, std::string_view& out) {
    // scratch_ is reset to the bytes before the backslash. The returned view points into scratch_,
    // so it stays valid only until the next escaped string reuses that buffer.
    scratch_.assign(text_.data() + start, pos_ - start);
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            out = scratch_;
            return true;
        }
        if (c == '\\') {
            ++pos_;
            if (!parse_escape()) return false;
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            return fail(Syntax::ControlCharacterWhileParsingString);
        }
        if (c < 0x80) {
            scratch_ += static_cast<char>(c);
            ++pos_;
            continue;
        }
        const std::size_t at = pos_;
        if (!validate_utf8_at(pos_)) return false;
        scratch_.append(text_.data() + at, pos_ - at);
    }
    return fail(Syntax::EofWhileParsingString);
}

bool Reader::parse_escape() {
    if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingString);
    const char c = text_[pos_++];
    switch (c) {
    case '"':
        scratch_ += '"';
        return true;
    case '\\':
        scratch_ += '\\';
        return true;
    case '/':
        scratch_ += '/';
        return true;
    case 'b':
        scratch_ += '\b';
        return true;
    case 'f':
        scratch_ += '\f';
        return true;
    case 'n':
        scratch_ += '\n';
        return true;
    case 'r':
        scratch_ += '\r';
        return true;
    case 't':
        scratch_ += '\t';
        return true;
    case 'u':
        return parse_unicode_escape();
    default:
        return fail(Syntax::InvalidEscape);
    }
}

bool Reader::decode_hex_escape(std::uint16_t& out) {
    // With fewer than four bytes left, the cursor moves to the end so that the error is placed
    // there.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail(Syntax::EofWhileParsingString);
    }
    int v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(static_cast<unsigned char>(text_[pos_ + static_cast<std::size_t>(k)]));
        if (h < 0) ok = false;
        v = v * 16 + (h < 0 ? 0 : h);
    }
    pos_ += 4;
    if (!ok) return fail(Syntax::InvalidEscape);
    out = static_cast<std::uint16_t>(v);
    return true;
}

bool Reader::parse_unicode_escape() {
    std::uint16_t n1 = 0;
    if (!decode_hex_escape(n1)) return false;
    // A trailing surrogate with no leading one before it is refused; any other code unit outside
    // the leading range is appended as one code point.
    if (n1 >= 0xdc00 && n1 <= 0xdfff) return fail(Syntax::LoneLeadingSurrogateInHexEscape);
    if (n1 < 0xd800 || n1 > 0xdbff) {
        append_utf8(scratch_, n1);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingString);
    if (text_[pos_++] != '\\') return fail(Syntax::UnexpectedEndOfHexEscape);
    if (pos_ >= text_.size()) return fail(Syntax::EofWhileParsingString);
    if (text_[pos_++] != 'u') return fail(Syntax::UnexpectedEndOfHexEscape);
    std::uint16_t n2 = 0;
    if (!decode_hex_escape(n2)) return false;
    if (n2 < 0xdc00 || n2 > 0xdfff) return fail(Syntax::LoneLeadingSurrogateInHexEscape);
    const std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xd800) << 10) | (n2 - 0xdc00u)) + 0x10000u;
    append_utf8(scratch_, cp);
    return true;
}

bool Reader::ignore_string() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= n) return fail(Syntax::EofWhileParsingString);
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                std::uint16_t ignored = 0;
                if (!decode_hex_escape(ignored)) return false;
                break;
            }
            default:
                return fail(Syntax::InvalidEscape);
            }
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            return fail(Syntax::ControlCharacterWhileParsingString);
        }
        if (c < 0x80) {
            ++pos_;
            continue;
        }
        if (!validate_utf8_at(pos_)) return false;
    }
    return fail(Syntax::EofWhileParsingString);
}

// ---- structure -------------------------------------------------------------------------------------

bool Reader::parse_object_colon() {
    const int c = parse_whitespace();
    if (c == ':') {
        ++pos_;
        return true;
    }
    if (c < 0) return fail_peek(Syntax::EofWhileParsingObject);
    return fail_peek(Syntax::ExpectedColon);
}

// Used where an array must end now: a comma followed by ']' is reported as a trailing comma, and
// any other leftover value as TrailingCharacters.
bool Reader::end_seq(bool /*report*/) {
    // An earlier error always stands (the first error is kept), so `report` needs no handling.
    const int c = parse_whitespace();
    if (c == ']') {
        ++pos_;
        return true;
    }
    if (c == ',') {
        ++pos_;
        if (parse_whitespace() == ']') return fail_peek(Syntax::TrailingComma);
        return fail_peek(Syntax::TrailingCharacters);
    }
    if (c < 0) return fail_peek(Syntax::EofWhileParsingList);
    return fail_peek(Syntax::TrailingCharacters);
}

bool Reader::end_map(bool /*report*/) {
    const int c = parse_whitespace();
    if (c == '}') {
        ++pos_;
        return true;
    }
    // A comma here is reported as TrailingComma, whatever follows it.
    if (c == ',') return fail_peek(Syntax::TrailingComma);
    if (c < 0) return fail_peek(Syntax::EofWhileParsingObject);
    return fail_peek(Syntax::TrailingCharacters);
}

// Returns 1 with pos_ at the first byte of the next element, 0 at ']' without consuming it, and -1
// after recording an error. first is true before the first element and is cleared once one is
// found, so only later elements need a leading comma.
int Reader::next_element(bool& first) {
    int c = parse_whitespace();
    if (c == ']') return 0;
    if (c == ',' && !first) {
        ++pos_;
        c = parse_whitespace();
    } else if (c >= 0) {
        if (!first) {
            fail_peek(Syntax::ExpectedListCommaOrEnd);
            return -1;
        }
        first = false;
    } else {
        fail_peek(Syntax::EofWhileParsingList);
        return -1;
    }
    // In "[1,]" the comma is followed by ']', which is a trailing comma.
    if (c == ']') {
        fail_peek(Syntax::TrailingComma);
        return -1;
    }
    if (c < 0) {
        fail_peek(Syntax::EofWhileParsingValue);
        return -1;
    }
    return 1;
}

// Works like next_element, but for objects: 1 means pos_ is at the opening quote of the next key,
// still unconsumed, and 0 means '}' comes next.
int Reader::next_key(bool& first) {
    int c = parse_whitespace();
    if (c == '}') return 0;
    if (c == ',' && !first) {
        ++pos_;
        c = parse_whitespace();
    } else if (c >= 0) {
        if (!first) {
            fail_peek(Syntax::ExpectedObjectCommaOrEnd);
            return -1;
        }
        first = false;
    } else {
        fail_peek(Syntax::EofWhileParsingObject);
        return -1;
    }
    if (c == '"') return 1;
    if (c == '}') {
        fail_peek(Syntax::TrailingComma);
        return -1;
    }
    if (c < 0) {
        fail_peek(Syntax::EofWhileParsingValue);
        return -1;
    }
    fail_peek(Syntax::KeyMustBeAString);
    return -1;
}

// Reads the whole offending scalar so the message can quote it, then records invalid_type at the
// position after it; arrays and objects are named but not consumed. A syntax error met while
// reading the scalar wins, because it is recorded first. In quiet mode the message is left empty.
bool Reader::peek_invalid_type(std::string_view expected) {
    Unexpected found;
    std::string_view s;
    Number n;
    switch (peek()) {
    case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        found = Unexpected::null();
        break;
    case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        found = Unexpected::of_bool(true);
        break;
    case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        found = Unexpected::of_bool(false);
        break;
    case '-':
        ++pos_;
        if (!parse_integer(false, n)) return false;
        found = n.unexpected();
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (!parse_integer(true, n)) return false;
        found = n.unexpected();
        break;
    case '"':
        ++pos_;
        if (!parse_string(s)) return false;
        found = Unexpected::of_str(s);
        break;
    case '[':
        found = Unexpected::seq();
        break;
    case '{':
        found = Unexpected::map();
        break;
    default:
        return fail_peek(Syntax::ExpectedSomeValue);
    }
    set_error(quiet_ ? std::string() : msg::invalid_type(found, expected), pos_, true);
    return false;
}

bool Reader::end() {
    if (failed_) return false;
    // After the top-level value only whitespace may remain; if an earlier call already failed, end
    // reports false again.
    if (parse_whitespace() >= 0) return fail_peek(Syntax::TrailingCharacters);
    return true;
}

// ---- passing over a value -----------------------------------------------------------------------
// A loop with an explicit stack of one byte per open array or object (the innermost one is kept
// apart, in `frame`). Each turn reads the start of one value (a scalar whole, or the opening of an
// array or object), then the closings and the comma up to where the next value starts. The phases
// are forced inline into their one caller: a call per value would cost several percent.

[[gnu::always_inline]] inline bool Reader::ignore_scalar(int first) {
    switch (first) {
    case 'n':
        ++pos_;
        return parse_ident("ull");
    case 't':
        ++pos_;
        return parse_ident("rue");
    case 'f':
        ++pos_;
        return parse_ident("alse");
    case '"':
        ++pos_;
        return ignore_string();
    default:
        // Any other byte cannot start a value.
        if (first == '-' || is_digit(first)) return ignore_number(first);
        return fail_peek(Syntax::ExpectedSomeValue);
    }
}

// Syntax only: sign, digits, optional fraction, optional exponent; no range check.
[[gnu::always_inline]] inline bool Reader::ignore_number(int first) {
    if (first == '-') ++pos_;
    const int d = peek();
    if (d == '0') {
        ++pos_;
        if (is_digit(peek())) return fail_peek(Syntax::InvalidNumber);
    } else if (d >= '1' && d <= '9') {
        ++pos_;
        while (is_digit(peek()))
            ++pos_;
    } else {
        // A sign with no digit after it: the bad byte, if there is one, is consumed so the column
        // covers it.
        if (d >= 0) ++pos_;
        return fail(Syntax::InvalidNumber);
    }
    if (peek() == '.') {
        ++pos_;
        if (!is_digit(peek())) return fail_peek(Syntax::InvalidNumber);
        while (is_digit(peek()))
            ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        const int e = peek();
        if (e >= 0) ++pos_;
        if (!is_digit(e)) return fail(Syntax::InvalidNumber);
        while (is_digit(peek()))
            ++pos_;
    }
    return true;
}

// Returns 1 when the next value or key starts at pos_, 0 when the outermost array or object has
// closed, and -1 on error. after_value is false right after an opening bracket, where no comma is
// expected and an immediate close, as in "[]", is allowed.
[[gnu::always_inline]] inline int Reader::ignore_to_next_value(char& frame, bool after_value) {
    for (;;) {
        const int p = parse_whitespace();
        if (p == ',' && after_value) {
            ++pos_;
            return 1;
        }
        if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
            ++pos_;
            // Closing the outermost container ends the skip. Otherwise the enclosing container
            // becomes the frame, and a comma or that container's own close is expected next.
            if (ignore_stack_.empty()) return 0;
            frame = ignore_stack_.back();
            ignore_stack_.pop_back();
            after_value = true;
            continue;
        }
        if (p < 0) {
            fail_peek(frame == '[' ? Syntax::EofWhileParsingList : Syntax::EofWhileParsingObject);
            return -1;
        }
        if (after_value) {
            fail_peek(frame == '[' ? Syntax::ExpectedListCommaOrEnd : Syntax::ExpectedObjectCommaOrEnd);
            return -1;
        }
        // Just opened and not closed at once: its first element (or key) starts here.
        return 1;
    }
}

[[gnu::always_inline]] inline bool Reader::ignore_key() {
    const int k = parse_whitespace();
    if (k < 0) return fail_peek(Syntax::EofWhileParsingObject);
    if (k != '"') return fail_peek(Syntax::KeyMustBeAString);
    ++pos_;
    if (!ignore_string()) return false;
    // As parse_object_colon, without the call on the path every member takes.
    const int colon = parse_whitespace();
    if (colon != ':') return fail_peek(colon < 0 ? Syntax::EofWhileParsingObject : Syntax::ExpectedColon);
    ++pos_;
    return true;
}

// Example [{"a":1}]: '[' becomes the frame, then '{' pushes '[' and becomes the frame. ignore_key
// passes "a" and ':', and 1 is read as a scalar. Then '}' pops back to '[', and ']' closes the
// outermost frame, so the result is true.
bool Reader::ignore_value() {
    // The stack holds only the outer frames and is cleared first, so anything left by an earlier
    // failed skip has no effect.
    ignore_stack_.clear();
    char frame = 0; // the innermost open array or object ('[' or '{'); 0 until one opens
    for (;;) {
        const int c = parse_whitespace();
        if (c < 0) return fail_peek(Syntax::EofWhileParsingValue);
        const bool opens = c == '[' || c == '{';
        if (opens) {
            if (frame != 0) ignore_stack_ += frame;
            frame = static_cast<char>(c);
            ++pos_;
        } else {
            if (!ignore_scalar(c)) return false;
            // A scalar at the top level is the whole value.
            if (frame == 0) return true;
        }
        const int more = ignore_to_next_value(frame, !opens);
        if (more <= 0) return more == 0;
        // Inside an object each value is preceded by its key and a colon.
        if (frame == '{' && !ignore_key()) return false;
    }
}

} // namespace quarvane::json

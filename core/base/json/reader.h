#pragma once

#include "core/base/json/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarvane::json {

// A number as the reader found it: a non-negative integer that fits in u64, a negative integer that
// fits in i64, or else (fraction, exponent, larger magnitude, or -0) a double.
struct Number {
    enum class Kind : std::uint8_t { U64, I64, F64 };
    Kind kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    Unexpected unexpected() const;
};

// The pull reader over one text. It consumes bytes left to right and never looks back; every error
// is placed at the byte last consumed (`fail`) or at the byte looked at next (`fail_peek`).
//
// Functions returning bool return false after recording an error; the first error stays.
// The typed layer (codec.h) is built on these calls, and hand-written codecs may use them too.
class Reader {
public:
    // `max_depth`: arrays and objects that may be open at once while decoding is max_depth - 1.
    explicit Reader(std::string_view text, int max_depth = 128)
        : text_(text), pos_(0), remaining_depth_(max_depth) {}

    // Skips space, tab, line feed and carriage return; returns the next byte or -1 at the end.
    int parse_whitespace() {
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++pos_;
        }
        return -1;
    }
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void eat() { ++pos_; }
    std::size_t offset() const { return pos_; }
    std::string_view text() const { return text_; }

    // Error recording. All return false so that `return r.fail(...)` reads naturally.
    bool fail(Syntax code);                // at the last consumed byte
    bool fail_peek(Syntax code);           // at the next byte (the one peeked)
    bool fail_custom(std::string message); // no position yet (a visitor's fault)
    // Gives a positionless error the current position, as the enclosing value closes.
    void fix_position();
    bool failed() const { return failed_; }
    const Error& error() const { return error_; }
    Error take_error() { return std::move(error_); }
    // Drops a recorded error (used when trying alternatives).
    void clear_error() {
        failed_ = false;
        error_ = {};
    }

    // Tokens. The first byte of the token has been peeked but not consumed, unless stated.
    // `rest` of "null"/"true"/"false" after the first byte was eaten.
    bool parse_ident(std::string_view rest);
    // After the optional '-' has been eaten; `positive` is false when it was.
    bool parse_integer(bool positive, Number& out);
    // After the opening quote was eaten. `out` views the text itself when no escape occurred,
    // otherwise the reader's scratch buffer (valid until the next string is read).
    bool parse_string(std::string_view& out);
    // Passes over one value of any kind without a nesting limit and without recursion.
    bool ignore_value();
    // When set, records pass over unknown keys' values as buffering would read them (the same
    // errors, the nesting limit included) instead of with ignore_value, so that decoding straight
    // from the text accepts exactly what decoding from a buffered value accepts.
    void set_strict_skip(bool strict) { strict_skip_ = strict; }
    bool strict_skip() const { return strict_skip_; }
    // A place in the text to come back to after an attempt at one form of a value failed.
    struct Mark {
        std::size_t pos;
        int remaining_depth;
    };
    Mark mark() const { return Mark{pos_, remaining_depth_}; }
    // Returns to `m` and drops the error the attempt recorded.
    void rewind(const Mark& m) {
        pos_ = m.pos;
        remaining_depth_ = m.remaining_depth;
        clear_error();
    }
    // While quiet, a fault is recorded without its line and column, and a wrong type without its
    // text: an attempt whose error is dropped need not scan the text up to it or describe what it
    // found. Returns the previous setting.
    bool set_quiet(bool quiet) { return std::exchange(quiet_, quiet); }
    // Enters an array or object whose opening byte is peeked (the byte is not eaten here).
    bool enter() {
        if (--remaining_depth_ == 0) return fail_peek(Syntax::RecursionLimitExceeded);
        return true;
    }
    void leave() { ++remaining_depth_; }
    // Reads ':' (after whitespace).
    bool parse_object_colon();
    // Closing of an array / object after its elements. With `report` false the closing is still
    // consumed when present but any fault is dropped (an earlier error stands).
    bool end_seq(bool report = true);
    bool end_map(bool report = true);
    // Array elements: returns 1 when an element follows (its first byte peeked), 0 at ']' (not
    // eaten), -1 on error. `first` starts true.
    int next_element(bool& first);
    // Object keys: returns 1 when a key follows (the '"' peeked, not eaten), 0 at '}', -1 on error.
    int next_key(bool& first);
    // Takes the key `name` whose '"' is peeked when the text spells it exactly, without escapes;
    // otherwise consumes nothing and returns false. `name` holds no quote, backslash or control
    // character, so bytes that match are that key and no other.
    bool try_key(std::string_view name) {
        const std::size_t n = name.size();
        if (text_.size() - pos_ < n + 2) return false;
        const char* at = text_.data() + pos_ + 1;
        for (std::size_t i = 0; i < n; ++i) {
            if (at[i] != name[i]) return false;
        }
        if (at[n] != '"') return false;
        pos_ += n + 2;
        return true;
    }
    // The integer of at most 18 digits, without fraction or exponent, whose first byte ('-' or a
    // digit) is peeked: returns how many bytes it spans, or 0 (and reads nothing) for anything else:
    // -0, a leading zero, a longer number, a fraction or exponent. Those go to parse_integer, which
    // reads every number the same way or tells what is wrong with it.
    std::size_t scan_small_integer(std::int64_t& out) const {
        const char* const begin = text_.data() + pos_;
        const char* const end = text_.data() + text_.size();
        const char* p = begin;
        const bool negative = p != end && *p == '-';
        if (negative) ++p;
        if (p == end || static_cast<unsigned>(*p - '0') > 9) return 0;
        std::int64_t value = *p++ - '0';
        if (value == 0) {
            if (negative) return 0;
        } else {
            for (int digits = 1; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p) {
                if (++digits > 18) return 0;
                value = value * 10 + (*p - '0');
            }
        }
        if (p != end && (static_cast<unsigned>(*p - '0') <= 9 || *p == '.' || *p == 'e' || *p == 'E'))
            return 0;
        out = negative ? -value : value;
        return static_cast<std::size_t>(p - begin);
    }
    void skip(std::size_t n) { pos_ += n; }
    // Reads a key whose '"' is peeked.
    bool parse_key(std::string_view& out) {
        eat();
        return parse_string(out);
    }
    // Records "invalid type: <found>, expected <expected>" for the value that starts at the peeked
    // byte, reading that value's token as needed; "expected value" when no value starts there.
    bool peek_invalid_type(std::string_view expected);
    // After the top value: only whitespace may follow.
    bool end();

    // Reads any number whose first byte ('-' or a digit) is peeked.
    bool parse_any_number(Number& out) {
        if (peek() == '-') {
            eat();
            return parse_integer(false, out);
        }
        return parse_integer(true, out);
    }

private:
    bool parse_string_slow(std::size_t start, std::string_view& out);
    bool parse_escape();
    bool decode_hex_escape(std::uint16_t& out);
    bool parse_unicode_escape();
    bool validate_utf8_at(std::size_t& i);
    bool ignore_string();
    // The phases of ignore_value. A scalar whose first byte `first` is peeked:
    bool ignore_scalar(int first);
    bool ignore_number(int first);
    // After a value in `frame` (or, with `after_value` false, just after `frame` opened): passes over
    // the closings of the containers that end here and the comma before the next value; `frame`
    // becomes the container that value belongs to. Returns 1 when a value (or key) follows, 0 when
    // the outermost container closed, -1 on error.
    int ignore_to_next_value(char& frame, bool after_value);
    // An object member's key and colon, whose '"' is next after whitespace.
    bool ignore_key();
    bool parse_number_tail(bool positive, std::uint64_t significand, Number& out);
    bool parse_float_text(bool positive, std::size_t start, Number& out);
    bool set_error(std::string message, std::size_t index, bool positioned);

    std::string_view text_;
    std::size_t pos_;
    int remaining_depth_;
    bool failed_ = false;
    bool strict_skip_ = false;
    bool quiet_ = false;
    Error error_;
    std::string scratch_;
    std::string ignore_stack_;
};

} // namespace quarvane::json

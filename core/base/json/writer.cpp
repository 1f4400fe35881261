/*
 * Turns values into JSON text: free functions format floats and escape strings, and Writer appends
 * a stream of calls to a buffer, placing commas and, in pretty mode, newlines and indents from a
 * stack of open containers. key and before_value share after_key_ so a value that follows a key
 * gets no separator of its own. Text that is not valid UTF-8 is still written but leaves ok_
 * false.
 */
#include "core/base/json/writer.h"

#include "core/base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quarvane::json {

namespace {

// Shortest round-trip digits of a finite non-zero magnitude, and the decimal exponent of the first.
template <class F>
void shortest_digits(F v, char* digits, std::size_t& len, int& exp10) {
    // to_chars in scientific form without a precision gives the shortest text that reads back to
    // v: 1234.5 gives "1.2345e+03", so digits is "12345", len 5, exp10 3.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    len = 0;
    while (p < res.ptr && *p != 'e') {
        if (*p != '.') digits[len++] = *p;
        ++p;
    }
    ++p; // 'e'
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    int e = 0;
    while (p < res.ptr)
        e = e * 10 + (*p++ - '0');
    exp10 = neg ? -e : e;
}

// Formats v: plain notation when its decimal exponent lies in [lo, hi], else d.ddde±X.
template <class F>
void append_float(std::string& out, F v, int lo, int hi, bool plus_sign) {
    // The sign is taken before fabs so negative zero comes out as "-0.0"; zero is handled here
    // because shortest_digits expects a non-zero magnitude.
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (v == 0) {
        out += "0.0";
        return;
    }
    char digits[48];
    std::size_t len = 0;
    int e = 0;
    shortest_digits(v, digits, len, e);
    if (e >= lo && e <= hi) {
        if (e >= 0) {
            // The first e + 1 digits form the integer part, padded with zeros when too few: "12"
            // with e 3 gives "1200.0", "12345" with e 3 gives "1234.5".
            const auto int_len = static_cast<std::size_t>(e) + 1;
            if (len <= int_len) {
                out.append(digits, len);
                out.append(int_len - len, '0');
                out += ".0";
            } else {
                out.append(digits, int_len);
                out += '.';
                out.append(digits + int_len, len - int_len);
            }
        } else {
            // A negative exponent puts -e - 1 zeros after the point: "15" with e -3 gives
            // "0.0015".
            out += "0.";
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out.append(digits, len);
        }
        return;
    }
    // Outside [lo, hi]: "15" with e 20 gives "1.5e+20" when plus_sign is set; a single digit gets
    // no point, as in "1e+20".
    out += digits[0];
    if (len > 1) {
        out += '.';
        out.append(digits + 1, len - 1);
    }
    out += 'e';
    if (e < 0) {
        out += '-';
        e = -e;
    } else if (plus_sign) {
        out += '+';
    }
    char eb[8];
    const auto r = std::to_chars(eb, eb + sizeof eb, e);
    out.append(eb, r.ptr);
}

// 0: copy as is; 'u': \u00XX; otherwise the escape letter.
constexpr char escape_of(unsigned char c) {
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\b':
        return 'b';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\f':
        return 'f';
    case '\r':
        return 'r';
    default:
        // Bytes from 0x80 up also map to 0; append_string leaves them to its UTF-8 check.
        return c < 0x20 ? 'u' : 0;
    }
}

struct EscapeTable {
    char t[256];
    constexpr EscapeTable() : t{} {
        for (int i = 0; i < 256; ++i)
            t[i] = escape_of(static_cast<unsigned char>(i));
    }
};
constexpr EscapeTable kEscapes;

} // namespace

void append_float_form(std::string& out, float v, int lo, int hi, bool plus_sign) {
    append_float(out, v, lo, hi, plus_sign);
}
void append_float_form(std::string& out, double v, int lo, int hi, bool plus_sign) {
    append_float(out, v, lo, hi, plus_sign);
}

void append_f32(std::string& out, float v) {
    // Non-finite values have no JSON spelling and become null; floats take the exponent form below
    // 1e-6 or from 1e13 up.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    append_float(out, v, -6, 12, true);
}

void append_f64(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    append_float(out, v, -5, 15, true);
}

bool append_string(std::string& out, std::string_view s) {
    out += '"';
    // Unescaped bytes collect in the run from run to i and are copied in one append, just before
    // an escape and at the end.
    std::size_t run = 0; // start of the pending unescaped run
    std::size_t i = 0;
    const std::size_t n = s.size();
    bool ok = true;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            const char e = kEscapes.t[c];
            if (e == 0) {
                ++i;
                continue;
            }
            out.append(s.data() + run, i - run);
            out += '\\';
            if (e == 'u') {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += e;
            }
            ++i;
            run = i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(s, i);
        // A zero length leaves the byte in the pending run, so it is copied unchanged; the walk
        // moves on by one byte and the call returns false.
        if (len == 0) {
            ok = false;
            ++i;
        } else {
            i += len;
        }
    }
    out.append(s.data() + run, n - run);
    out += '"';
    return ok;
}

void Writer::newline_indent() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
    // The key already wrote this value's separator, so only the flag is cleared.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& top = levels_.back();
    if (!top.empty) out_ += ',';
    top.empty = false;
    if (pretty_) newline_indent();
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::f32(float v) {
    before_value();
    append_f32(out_, v);
}

void Writer::f64(double v) {
    before_value();
    append_f64(out_, v);
}

void Writer::string(std::string_view s) {
    before_value();
    if (!append_string(out_, s)) ok_ = false;
}

void Writer::raw_value(std::string_view json) {
    before_value();
    out_ += json;
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back(Level{false, true});
}

void Writer::end_array() {
    // An empty container closes on the same line as "[]"; popping first makes the closing bracket
    // line up with the parent's indentation.
    const bool was_empty = levels_.empty() || levels_.back().empty;
    if (!levels_.empty()) levels_.pop_back();
    if (pretty_ && !was_empty) newline_indent();
    out_ += ']';
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    levels_.push_back(Level{true, true});
}

// Keys write their own comma and newline instead of calling before_value, then set after_key_ so
// the value that follows adds none.
void Writer::key(std::string_view k) {
    if (!levels_.empty()) {
        Level& top = levels_.back();
        if (!top.empty) out_ += ',';
        top.empty = false;
    }
    if (pretty_) newline_indent();
    if (!append_string(out_, k)) ok_ = false;
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    const bool was_empty = levels_.empty() || levels_.back().empty;
    if (!levels_.empty()) levels_.pop_back();
    if (pretty_ && !was_empty) newline_indent();
    out_ += '}';
}

} // namespace quarvane::json

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvane::json {

// Appends one JSON text to a string buffer in one pass: compact (no whitespace at all) or pretty
// (a line break after each opening brace or bracket, two spaces of indent per level, ": " after a
// key, closing on its own line; empty arrays and objects stay "[]" and "{}").
//
// Separators are inserted automatically: call `key` before each member value of an object and just
// write the values of an array. Writing never throws; a fault (a text that is not valid UTF-8) is
// remembered and reported by `ok()`, and the output is then not to be used.
class Writer {
public:
    explicit Writer(bool pretty = false, std::size_t reserve = 128) : pretty_(pretty) {
        out_.reserve(reserve);
    }

    void null();
    void boolean(bool b);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    // 32-bit float: shortest round trip, plain notation for decimal exponents -6..12.
    void f32(float v);
    // 64-bit float: shortest round trip, plain notation for decimal exponents -5..15.
    void f64(double v);
    void string(std::string_view s);
    void begin_array();
    void end_array();
    void begin_object();
    void key(std::string_view k);
    void end_object();
    // Writes an already formed JSON fragment as one value.
    void raw_value(std::string_view json);

    bool ok() const { return ok_; }
    void set_failed() { ok_ = false; }
    const std::string& buffer() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline_indent();

    struct Level {
        bool object;
        bool empty;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool pretty_;
    bool after_key_ = false;
    bool ok_ = true;
};

// The number forms, usable on their own (e.g. for reports): "50.0", "1e+20", "0.000001".
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);
// Finite, with plain notation when the decimal exponent lies in [lo, hi], else "d.ddde-X" with an
// explicit '+' for positive exponents when `plus_sign`.
void append_float_form(std::string& out, float v, int lo, int hi, bool plus_sign);
void append_float_form(std::string& out, double v, int lo, int hi, bool plus_sign);
// Appends `s` as a JSON string with quotes and escapes; false when `s` is not valid UTF-8.
bool append_string(std::string& out, std::string_view s);

} // namespace quarvane::json

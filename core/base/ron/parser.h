#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/ron/config.h"
#include "core/base/ron/error.h"
#include "core/base/ron/value.h"

namespace quarvane::ron {

// What a record reader needs to know of the record: its name, its fields in declaration order, which
// of them must be present, and whether a field of another name is skipped or rejected. At most 64
// fields: the reader tracks the fields it has seen in one 64-bit mask.
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> fields;
    std::uint64_t required = 0; // bit i: fields[i] must be present
    bool skip_unknown = false;
};

// Whether a record is read on its own ("Name(" or "(" first) or as the fields written directly
// inside a variant's parentheses, which the caller has already opened.
enum class RecordForm { Standalone, InsideVariant };

// A pull reader of the object notation over one whole text. Every read_* call reads one value of
// the type the caller expects and returns false on the first error, which error() then holds; the
// reader must not be used after an error. Nesting is charged per record, tuple, list, map, variant
// payload and Some(...) content, so recursion never goes deeper than the configured limit.
class Parser {
public:
    Parser(std::string_view text, const Config& config);

    // Checks the text is UTF-8 and reads the "#![enable(...)]" attributes before the value.
    bool begin();
    // Confirms that only whitespace and comments follow the value.
    bool finish();

    bool read_bool(bool& out);
    template <class Int>
    requires std::is_integral_v<Int> &&(!std::is_same_v<Int, bool>)bool read_integer(Int& out);
    bool read_f64(double& out);
    bool read_f32(float& out);
    bool read_string(std::string& out);
    bool read_identifier(std::string_view& out);

    // None, Some(value) or, with implicit_some, the bare value; read_value is called for a value.
    template <class F>
    bool read_option(bool& present, F&& read_value);
    // "[" elements "]"; read_element is called once per element.
    template <class F>
    bool read_list(F&& read_element);
    // "{" key ":" value ... "}".
    template <class K, class V>
    bool read_map(K&& read_key, V&& read_value);
    // "(" exactly `length` elements ")"; read_element(i) reads element i.
    template <class F>
    bool read_tuple(std::size_t length, F&& read_element);
    // A record; read_field(i) reads the value of shape.fields[i]. Duplicate, rejected and missing
    // fields are reported here.
    template <class F>
    bool read_record(const RecordShape& shape, F&& read_field, RecordForm form = RecordForm::Standalone);
    // A single-field wrapper record: its content alone with unwrap_newtypes, else "Name(content)".
    template <class F>
    bool read_newtype(std::string_view name, F&& read_content);
    // The name of a variant of `enum_name`; index is its position in `variants`.
    bool read_variant_name(std::string_view enum_name, std::span<const std::string_view> variants,
                           std::size_t& index);
    // After a variant's name: its record payload in parentheses, inlined with unwrap_variant_newtypes.
    template <class F>
    bool read_variant_record(const RecordShape& shape, F&& read_field);

    // Any value, without a type to guide the reading.
    bool read_value(Value& out);
    // Any value, checked as read_value checks it but discarded as it is read.
    bool skip_value();

    bool has(Extension e) const { return config_.has(e); }
    const Error& error() const { return *error_; }
    std::size_t offset() const { return pos_; }
    // Records an error at a byte offset; always returns false.
    bool fail(std::size_t offset, std::string message);
    // Notes a field whose value was read but refused by its declaration; `field` outlives the parser.
    void note_refused(std::string_view field) { refused_.push_back(field); }
    const std::vector<std::string_view>& refused() const { return refused_; }
    // The names of the fields a record that skips unknown fields skipped, in text order: views into the
    // text.
    const std::vector<std::string_view>& skipped() const { return skipped_; }

private:
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    bool at_end() const { return pos_ >= text_.size(); }
    bool skip_ws();
    bool skip_ws_peek(int& c);
    bool enter();
    void leave() { ++depth_left_; }
    std::string_view peek_identifier() const;
    // Reads the digits of an integer; `magnitude` is valid unless `overflow`.
    bool scan_integer(bool allow_sign, bool& negative, std::uint64_t& magnitude, bool& overflow,
                      std::size_t& start);
    bool scan_float(double& out, bool as_f32, float* out32);
    bool read_number_value(Value& out);
    bool read_paren_body(std::string name, Value& out);
    bool skip_paren_body();
    bool scan_string(std::string* out);
    bool read_some_content_close();
    // After an element of a comma-separated sequence: consumes "," or the closing character.
    bool after_element(char close, std::string_view missing_close, bool& more);
    // At the top of a sequence's loop: consumes the closing character if it is next.
    bool at_element(char close, std::string_view missing_close, bool& more);
    bool expect_char(char c, std::string_view message);

    std::string_view text_;
    std::size_t pos_ = 0;
    Config config_;
    unsigned depth_left_;
    std::optional<Error> error_;
    std::vector<std::string_view> refused_;
    std::vector<std::string_view> skipped_;
};

// Reads one whole text: enable attributes, the value read_root(parser) reads, then only whitespace
// and comments.
template <class F>
std::expected<void, Error> read_document(std::string_view text, const Config& config, F&& read_root) {
    Parser parser(text, config);
    if (!parser.begin() || !read_root(parser) || !parser.finish()) return std::unexpected(parser.error());
    return {};
}

// Reads one whole text as a value of no particular type.
std::expected<Value, Error> parse_value(std::string_view text, const Config& config);

// --- templates ---

template <class Int>
requires std::is_integral_v<Int> &&(!std::is_same_v<Int, bool>)bool Parser::read_integer(Int& out) {
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
    std::size_t start = 0;
    if (!scan_integer(std::is_signed_v<Int>, negative, magnitude, overflow, start)) return false;
    if (overflow) return fail(start, "Integer is out of bounds");
    using Limits = std::numeric_limits<Int>;
    if (negative) {
        if constexpr (std::is_signed_v<Int>) {
            const std::uint64_t max_magnitude = static_cast<std::uint64_t>(-(Limits::min() + 1)) + 1;
            if (magnitude > max_magnitude) return fail(start, "Integer is out of bounds");
            out = magnitude == max_magnitude ? Limits::min() : static_cast<Int>(-static_cast<Int>(magnitude));
            return true;
        }
        return fail(start, "Integer is out of bounds");
    }
    if (magnitude > static_cast<std::uint64_t>(Limits::max())) return fail(start, "Integer is out of bounds");
    out = static_cast<Int>(magnitude);
    return true;
}

template <class F>
bool Parser::read_option(bool& present, F&& read_value) {
    if (!skip_ws()) return false;
    const std::size_t start = pos_;
    const std::string_view id = peek_identifier();
    if (id == "None") {
        pos_ += id.size();
        present = false;
        return true;
    }
    if (id == "Some") {
        pos_ += id.size();
        if (!expect_char('(', "Expected opening `(`")) return false;
        if (!enter()) return false;
        present = true;
        if (!read_value()) return false;
        if (!read_some_content_close()) return false;
        leave();
        return true;
    }
    if (has(Extension::ImplicitSome)) {
        present = true;
        return read_value();
    }
    return fail(start, "Expected option");
}

template <class F>
bool Parser::read_list(F&& read_element) {
    if (!expect_char('[', "Expected opening `[`")) return false;
    if (!enter()) return false;
    for (bool more = true;;) {
        if (!at_element(']', "Expected closing `]`", more)) return false;
        if (!more) break;
        if (!read_element()) return false;
        if (!after_element(']', "Expected closing `]`", more)) return false;
        if (!more) break;
    }
    leave();
    return true;
}

template <class K, class V>
bool Parser::read_map(K&& read_key, V&& read_value) {
    if (!expect_char('{', "Expected opening `{`")) return false;
    if (!enter()) return false;
    for (bool more = true;;) {
        if (!at_element('}', "Expected closing `}`", more)) return false;
        if (!more) break;
        if (!read_key()) return false;
        if (!expect_char(':', "Expected colon")) return false;
        if (!read_value()) return false;
        if (!after_element('}', "Expected closing `}`", more)) return false;
        if (!more) break;
    }
    leave();
    return true;
}

template <class F>
bool Parser::read_tuple(std::size_t length, F&& read_element) {
    if (!expect_char('(', "Expected opening `(`")) return false;
    if (!enter()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        int c = 0;
        if (!skip_ws_peek(c)) return false;
        if (c == ')')
            return fail(pos_, "Found " + std::to_string(i) + " elements where an array of length " +
                                  std::to_string(length) + " was expected");
        if (!read_element(i)) return false;
        if (!skip_ws_peek(c)) return false;
        if (c == ',') {
            ++pos_;
        } else if (c != ')') {
            if (i + 1 < length) return fail(pos_, c < 0 ? "Expected closing `)`" : "Expected comma");
            break;
        }
    }
    if (!expect_char(')', "Expected closing `)`")) return false;
    leave();
    return true;
}

template <class F>
bool Parser::read_record(const RecordShape& shape, F&& read_field, RecordForm form) {
    if (form == RecordForm::Standalone) {
        if (!skip_ws()) return false;
        const std::size_t start = pos_;
        const std::string_view id = peek_identifier();
        if (!id.empty()) {
            if (id != shape.name)
                return fail(start, "Expected struct `" + std::string(shape.name) + "` but found `" +
                                       std::string(id) + "`");
            pos_ += id.size();
        }
        if (!expect_char('(', "Expected opening `(` for struct `" + std::string(shape.name) + "`"))
            return false;
    }
    if (!enter()) return false;
    std::uint64_t seen = 0;
    for (bool more = true;;) {
        if (!at_element(')', "Expected closing `)`", more)) return false;
        if (!more) break;
        const std::size_t name_start = pos_;
        std::string_view name;
        if (!read_identifier(name)) return false;
        std::size_t index = 0;
        while (index < shape.fields.size() && shape.fields[index] != name)
            ++index;
        const bool known = index < shape.fields.size() && index < 64;
        if (known) {
            if (seen & (std::uint64_t{1} << index))
                return fail(name_start, "Unexpected duplicate field `" + std::string(name) + "`");
            seen |= std::uint64_t{1} << index;
        } else if (shape.skip_unknown) {
            skipped_.push_back(name);
        } else {
            std::string message =
                "Unexpected field named `" + std::string(name) + "` in `" + std::string(shape.name) + "`";
            if (shape.fields.empty()) {
                message += ", which has no fields";
            } else {
                message += ", expected one of ";
                for (std::size_t i = 0; i < shape.fields.size(); ++i)
                    message += (i == 0 ? "`" : ", `") + std::string(shape.fields[i]) + "`";
            }
            return fail(name_start, std::move(message));
        }
        if (!expect_char(':', "Expected colon")) return false;
        if (known ? !read_field(index) : !skip_value()) return false;
        if (!after_element(')', "Expected closing `)`", more)) return false;
        if (!more) break;
    }
    if (const std::uint64_t missing = shape.required & ~seen; missing != 0) {
        std::size_t index = 0;
        while (!(missing & (std::uint64_t{1} << index)))
            ++index;
        return fail(pos_ - 1, "Unexpected missing field `" + std::string(shape.fields[index]) + "`");
    }
    leave();
    return true;
}

template <class F>
bool Parser::read_newtype(std::string_view name, F&& read_content) {
    if (has(Extension::UnwrapNewtypes)) return read_content();
    if (!skip_ws()) return false;
    const std::size_t start = pos_;
    const std::string_view id = peek_identifier();
    if (!id.empty()) {
        if (id != name)
            return fail(start,
                        "Expected struct `" + std::string(name) + "` but found `" + std::string(id) + "`");
        pos_ += id.size();
    }
    if (!expect_char('(', "Expected opening `(` for struct `" + std::string(name) + "`")) return false;
    if (!enter()) return false;
    if (!read_content()) return false;
    if (!read_some_content_close()) return false;
    leave();
    return true;
}

template <class F>
bool Parser::read_variant_record(const RecordShape& shape, F&& read_field) {
    if (!expect_char('(', "Expected opening `(`")) return false;
    if (has(Extension::UnwrapVariantNewtypes))
        return read_record(shape, read_field, RecordForm::InsideVariant);
    if (!enter()) return false;
    if (!read_record(shape, read_field, RecordForm::Standalone)) return false;
    if (!read_some_content_close()) return false;
    leave();
    return true;
}

} // namespace quarvane::ron

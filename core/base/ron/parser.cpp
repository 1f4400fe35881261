/*
 * Implements a pull reader for a bracketed text notation with nested block comments, enable
 * attributes, typed scalar readers and an untyped Value tree. Readers skip whitespace and comments
 * before their token and report failure through fail, which keeps the first error only, so callers
 * simply propagate false. Each bracketed construct charges one level of depth_left_ with enter and
 * refunds it with leave, which bounds recursion in read_value and skip_value alike. A document is
 * read by begin, then one root value, then finish; parse_value does this into a Value.
 */
#include "core/base/ron/parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/base/utf8.h"

namespace quarvane::ron {
namespace {

// Identifiers are ASCII only: a letter or underscore, then letters, digits or underscores, so no
// byte of a multi-byte UTF-8 sequence starts or continues one.
bool is_ident_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(int c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Hex digit value, or 99 for any other byte; 99 is above every base and above 15, so scan_integer
// stops at such a byte and the Unicode escape reader rejects it.
int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

} // namespace

// The nesting budget is capped by Config::kMaxNestingLimit whatever the configured limit, and
// counts down as brackets are entered.
Parser::Parser(std::string_view text, const Config& config)
    : text_(text), config_(config), depth_left_(std::min(config.nesting_limit, Config::kMaxNestingLimit)) {}

// Only the first error is kept: later fail calls leave its message and offset in place and just
// return false.
bool Parser::fail(std::size_t offset, std::string message) {
    if (!error_) error_ = error_at(text_, offset, std::move(message));
    return false;
}

// Charges one level for a bracketed value; each successful enter is paired with leave once the
// matching close is read. After a failure no refund is made, since the parser is not used again.
bool Parser::enter() {
    // Always called just after the opening bracket, which is where the error is shown.
    if (depth_left_ == 0)
        return fail(pos_ - 1, "Nesting limit of " +
                                  std::to_string(std::min(config_.nesting_limit, Config::kMaxNestingLimit)) +
                                  " levels exceeded");
    --depth_left_;
    return true;
}

// Skips spaces, tabs, CR, LF and both comment kinds; returns false only for an unclosed block
// comment, after moving pos_ to the end of the text.
bool Parser::skip_ws() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            // A line comment ends after its newline, or at the end of the text if none follows.
            const std::size_t eol = text_.find('\n', pos_ + 2);
            pos_ = eol == std::string_view::npos ? n : eol + 1;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            // Block comments nest: every "/*" needs its own "*/".
            const std::size_t start = pos_;
            std::size_t level = 1;
            pos_ += 2;
            while (level > 0) {
                const std::size_t next = text_.find_first_of("*/", pos_);
                // A match on the last byte cannot start a pair, so that case is unclosed as well.
                if (next == std::string_view::npos || next + 1 >= n) {
                    pos_ = n;
                    return fail(start, "Unclosed block comment");
                }
                if (text_[next] == '*' && text_[next + 1] == '/') {
                    --level;
                    pos_ = next + 2;
                } else if (text_[next] == '/' && text_[next + 1] == '*') {
                    ++level;
                    pos_ = next + 2;
                } else {
                    pos_ = next + 1;
                }
            }
        } else {
            break;
        }
    }
    return true;
}

bool Parser::skip_ws_peek(int& c) {
    if (!skip_ws()) return false;
    c = peek();
    return true;
}

bool Parser::expect_char(char c, std::string_view message) {
    if (!skip_ws()) return false;
    // peek yields the byte as unsigned char or -1 at the end, so the expected char is cast the
    // same way for bytes above 127.
    if (peek() != static_cast<unsigned char>(c)) return fail(pos_, std::string(message));
    ++pos_;
    return true;
}

// Together with after_element this drives each comma-separated loop; called after a comma it lets
// a trailing comma stand, so "[1, 2,]" closes here. Reaching the end of the text gives the
// missing-close message.
bool Parser::at_element(char close, std::string_view missing_close, bool& more) {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    if (c == static_cast<unsigned char>(close)) {
        ++pos_;
        more = false;
        return true;
    }
    if (c < 0) return fail(pos_, std::string(missing_close));
    more = true;
    return true;
}

// A comma means another element may follow; anything but a comma or the close is an error, worded
// by whether the text has ended.
bool Parser::after_element(char close, std::string_view missing_close, bool& more) {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    if (c == ',') {
        ++pos_;
        more = true;
        return true;
    }
    if (c == static_cast<unsigned char>(close)) {
        ++pos_;
        more = false;
        return true;
    }
    if (c < 0) return fail(pos_, std::string(missing_close));
    return fail(pos_, "Expected comma");
}

// Closes a single-item wrapper such as "Some(1)" and also accepts one trailing comma, as in
// "Some(1,)".
bool Parser::read_some_content_close() {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    if (c == ',') ++pos_;
    return expect_char(')', "Expected closing `)`");
}

// Returns an empty view when no identifier starts here and never moves pos_, so callers can look
// ahead before deciding.
std::string_view Parser::peek_identifier() const {
    if (!is_ident_start(peek())) return {};
    std::size_t end = pos_ + 1;
    while (end < text_.size() && is_ident_char(static_cast<unsigned char>(text_[end])))
        ++end;
    return text_.substr(pos_, end - pos_);
}

bool Parser::begin() {
    // The whole text is checked up front; the error offset is where its valid UTF-8 prefix ends.
    if (const auto bad = find_utf8_error(text_)) return fail(bad->valid_up_to, "Invalid UTF-8");
    // Any number of attributes may precede the value; the loop ends at the first byte that is not
    // '#'.
    for (;;) {
        int c = 0;
        if (!skip_ws_peek(c)) return false;
        if (c != '#') return true;
        const std::size_t start = pos_;
        ++pos_;
        // Matches one token after optional whitespace and comments, so "# ! [ enable (" is
        // accepted; "enable" must not run on into an identifier, so "enabled" fails.
        const auto word = [this](std::string_view w) {
            if (!skip_ws()) return false;
            if (text_.substr(pos_, w.size()) != w) return false;
            if (w == "enable" && pos_ + w.size() < text_.size() &&
                is_ident_char(static_cast<unsigned char>(text_[pos_ + w.size()])))
                return false;
            pos_ += w.size();
            return true;
        };
        if (!word("!") || !word("[") || !word("enable") || !word("(")) {
            if (error_) return false;
            return fail(start, "Expected an `#![enable(...)]` attribute");
        }
        // The extension list may be empty and may end with a comma: the loop stops at the first
        // byte that cannot start a name, and then ")]" is required.
        for (;;) {
            if (!skip_ws_peek(c)) return false;
            if (!is_ident_start(c)) break;
            const std::size_t name_start = pos_;
            const std::string_view name = peek_identifier();
            if (name == "implicit_some") {
                config_.enable(Extension::ImplicitSome);
            } else if (name == "unwrap_newtypes") {
                config_.enable(Extension::UnwrapNewtypes);
            } else if (name == "unwrap_variant_newtypes") {
                config_.enable(Extension::UnwrapVariantNewtypes);
            } else {
                // An unknown extension is reported at its name rather than ignored.
                return fail(name_start, "Unknown extension `" + std::string(name) + "`");
            }
            pos_ += name.size();
            if (!skip_ws_peek(c)) return false;
            if (c != ',') break;
            ++pos_;
        }
        const std::size_t close = pos_;
        if (!word(")") || !word("]")) {
            if (error_) return false;
            return fail(close, "Expected closing `)]` after the enable attribute");
        }
    }
}

bool Parser::finish() {
    if (!skip_ws()) return false;
    // Trailing text is reported at its first byte, so "1 2" fails at the 2.
    if (!at_end()) return fail(pos_, "Non-whitespace trailing characters");
    return true;
}

bool Parser::read_identifier(std::string_view& out) {
    if (!skip_ws()) return false;
    out = peek_identifier();
    // Fails at the current byte when no identifier starts there, such as at a digit or quote.
    if (out.empty()) return fail(pos_, "Expected identifier");
    pos_ += out.size();
    return true;
}

bool Parser::read_bool(bool& out) {
    if (!skip_ws()) return false;
    // peek_identifier takes the whole identifier, so "trueish" is rejected rather than read as
    // true with "ish" left over.
    const std::string_view id = peek_identifier();
    if (id == "true" || id == "false") {
        out = id == "true";
        pos_ += id.size();
        return true;
    }
    return fail(pos_, "Expected boolean");
}

// Reads an optional sign, a 0x, 0o or 0b prefix and digits with underscores into an unsigned
// 64-bit magnitude, leaving the range check against the target type to the caller. pos_ moves past
// the number only on success.
bool Parser::scan_integer(bool allow_sign, bool& negative, std::uint64_t& magnitude, bool& overflow,
                          std::size_t& start) {
    if (!skip_ws()) return false;
    start = pos_;
    negative = false;
    overflow = false;
    magnitude = 0;
    std::size_t i = pos_;
    const std::size_t n = text_.size();
    // With allow_sign false a leading '-' is not consumed, so "-1" read as an unsigned type fails
    // as having no digits.
    if (allow_sign && i < n && (text_[i] == '+' || text_[i] == '-')) {
        negative = text_[i] == '-';
        ++i;
    }
    unsigned base = 10;
    // A prefix needs a byte after the 0, so "0x" alone sets base 16 and then finds no digits; a
    // "0" followed by any other byte stays base 10.
    if (i + 1 < n && text_[i] == '0') {
        const char p = text_[i + 1];
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    // An underscore right after the sign or prefix is refused; anywhere later, trailing included,
    // underscores are skipped.
    if (i < n && text_[i] == '_') return fail(start, "Unexpected leading underscore in an integer");
    bool any_digit = false;
    for (; i < n; ++i) {
        const int c = static_cast<unsigned char>(text_[i]);
        if (c == '_') continue;
        const int d = digit_value(c);
        // Stops at the first byte that is not a digit of this base, such as the 'e' in decimal
        // "12e" or the '9' in "0o19".
        if (d >= static_cast<int>(base)) break;
        any_digit = true;
        const auto digit = static_cast<std::uint64_t>(d);
        // magnitude * base + digit exceeds 2^64 - 1 exactly when magnitude > (max - digit) / base.
        // For 18446744073709551616 the last step has magnitude 1844674407370955161 and digit 6,
        // above (max - 6) / 10 = 1844674407370955160. Scanning continues so every digit is still
        // consumed.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            overflow = true;
        else
            magnitude = magnitude * base + digit;
    }
    if (!any_digit) return fail(start, "Expected integer");
    pos_ = i;
    return true;
}

// Reads "[+-](inf|NaN)" or "[+-]digits[.digits][(e|E)[+-]digits]" (a leading "." is accepted too).
bool Parser::scan_float(double& out, bool as_f32, float* out32) {
    if (!skip_ws()) return false;
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    bool negative = false;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) {
        negative = text_[i] == '-';
        ++i;
    }
    const std::size_t body = i;
    // The identifier bytes after the sign form a word; only the exact words inf and NaN are
    // special, so "infinity" falls through and fails as a float with no digits.
    std::size_t word_end = i;
    while (word_end < n && is_ident_char(static_cast<unsigned char>(text_[word_end])))
        ++word_end;
    const std::string_view word = text_.substr(i, word_end - i);
    if (word == "inf" || word == "NaN") {
        const double v = word == "inf" ? HUGE_VAL : std::nan("");
        out = negative ? -v : v;
        if (out32) *out32 = static_cast<float>(out);
        pos_ = word_end;
        return true;
    }
    bool mantissa_digit = false, exponent = false, exponent_digit = false, underscore = false;
    bool exponent_negative = false;
    // The loop only finds the extent of the number: one dot before any exponent, and an e or E
    // only after a mantissa digit, with an optional exponent sign; from_chars does the conversion.
    for (bool dot = false; i < n; ++i) {
        const char c = text_[i];
        if (is_digit(c)) {
            (exponent ? exponent_digit : mantissa_digit) = true;
        } else if (c == '_') {
            underscore = true;
        } else if (c == '.' && !dot && !exponent) {
            dot = true;
        } else if ((c == 'e' || c == 'E') && !exponent && mantissa_digit) {
            exponent = true;
            if (i + 1 < n && (text_[i + 1] == '+' || text_[i + 1] == '-')) {
                exponent_negative = text_[i + 1] == '-';
                ++i;
            }
        } else {
            break;
        }
    }
    // Underscores are accepted in integers but refused anywhere in a float.
    if (underscore) return fail(start, "Unexpected underscore in float");
    // "1e", "1e+" and a lone "." fail here: the mantissa and any exponent each need a digit.
    if (!mantissa_digit || (exponent && !exponent_digit)) return fail(start, "Expected float");
    // The span starts after the sign, which is applied afterwards, so "+1.5" and "-1.5" convert
    // the same digits.
    const char* first = text_.data() + body;
    const char* last = text_.data() + i;
    std::from_chars_result r{};
    // An f32 is converted as float directly, so it is rounded once to float precision rather than
    // first to double and then to float.
    if (as_f32) {
        float f = 0;
        r = std::from_chars(first, last, f);
        out = f;
    } else {
        r = std::from_chars(first, last, out);
    }
    // Read as f32, "1e39" is beyond float range and becomes infinity; "1e-400" becomes 0 for
    // either type.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: too large becomes infinity, too small zero.
        out = exponent_negative ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc() || r.ptr != last) {
        return fail(start, "Expected float");
    }
    if (negative) out = -out;
    if (out32) *out32 = static_cast<float>(out);
    pos_ = i;
    return true;
}

bool Parser::read_f64(double& out) {
    return scan_float(out, false, nullptr);
}

bool Parser::read_f32(float& out) {
    // scan_float still writes its double result; only *out32 is kept.
    double unused = 0;
    return scan_float(unused, true, &out);
}

bool Parser::read_string(std::string& out) {
    // Starts from an empty string, since scan_string only appends.
    out.clear();
    return scan_string(&out);
}

// Reads a string literal, appending its text to `out` unless it is null (a skipped value).
bool Parser::scan_string(std::string* out) {
    if (!skip_ws()) return false;
    if (peek() != '"') return fail(pos_, "Expected string");
    const std::size_t start = pos_;
    ++pos_;
    const std::size_t n = text_.size();
    for (;;) {
        // Runs between quotes and backslashes are copied in one append; raw newlines and other
        // bytes inside the quotes are kept as written.
        const std::size_t stop = text_.find_first_of("\"\\", pos_);
        if (stop == std::string_view::npos) {
            pos_ = n;
            // An unterminated string is reported at its opening quote.
            return fail(start, "Expected end of string");
        }
        if (out) out->append(text_.data() + pos_, stop - pos_);
        pos_ = stop + 1;
        if (text_[stop] == '"') return true;
        // An escape.
        if (pos_ >= n) return fail(start, "Expected end of string");
        const char e = text_[pos_++];
        switch (e) {
        case '"':
            if (out) *out += '"';
            break;
        case '\'':
            if (out) *out += '\'';
            break;
        case '\\':
            if (out) *out += '\\';
            break;
        case 'n':
            if (out) *out += '\n';
            break;
        case 'r':
            if (out) *out += '\r';
            break;
        case 't':
            if (out) *out += '\t';
            break;
        case '0':
            if (out) *out += '\0';
            break;
        case 'u': {
            if (pos_ >= n) return fail(start, "Expected end of string");
            if (text_[pos_] != '{') return fail(pos_, "Missing { in Unicode escape");
            ++pos_;
            std::uint32_t cp = 0;
            std::size_t digits = 0;
            for (;;) {
                if (pos_ >= n) return fail(start, "Expected end of string");
                const int c = static_cast<unsigned char>(text_[pos_]);
                if (c == '}' && digits > 0) break;
                if (digits == 6) return fail(pos_, "No } at the end of Unicode escape");
                const int d = digit_value(c);
                if (d > 15) return fail(pos_, "Non-hex digit found");
                cp = cp * 16 + static_cast<std::uint32_t>(d);
                ++digits;
                ++pos_;
            }
            // A code point that is_unicode_scalar refuses is reported at the closing brace, where
            // pos_ still stands.
            if (!is_unicode_scalar(cp)) return fail(pos_, "Not a valid char");
            ++pos_;
            if (out) append_utf8(*out, cp);
            break;
        }
        default:
            // pos_ - 2 is the backslash, since both it and the escape letter have been consumed.
            return fail(pos_ - 2, "Unknown escape character");
        }
    }
}

bool Parser::read_variant_name(std::string_view enum_name, std::span<const std::string_view> variants,
                               std::size_t& index) {
    std::string_view name;
    if (!read_identifier(name)) return false;
    // Linear search; index is the position of the first match in variants.
    const auto it = std::find(variants.begin(), variants.end(), name);
    if (it != variants.end()) {
        index = static_cast<std::size_t>(it - variants.begin());
        return true;
    }
    std::string message = "Unexpected variant named `" + std::string(name) + "` in enum `" +
                          std::string(enum_name) + "`, expected one of ";
    for (std::size_t i = 0; i < variants.size(); ++i)
        message += (i == 0 ? "`" : ", `") + std::string(variants[i]) + "`";
    // read_identifier advanced past the name, so this offset is its first byte; the message lists
    // the variants in order.
    return fail(pos_ - name.size(), std::move(message));
}

// Mirrors read_value (the same syntax, errors and nesting limit) without building anything: a skipped
// field costs no memory whatever its size.
bool Parser::skip_value() {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    const std::size_t start = pos_;
    if (c < 0) return fail(pos_, "Unexpected end of input");
    // Strings are scanned with a null target, so their text and escapes are checked but never
    // copied.
    if (c == '"') return scan_string(nullptr);
    // read_list and read_map charge and refund nesting themselves; only the bare parenthesis
    // branches below call enter and leave here.
    if (c == '[') return read_list([&] { return skip_value(); });
    if (c == '{') return read_map([&] { return skip_value(); }, [&] { return skip_value(); });
    if (c == '(') {
        ++pos_;
        if (!enter()) return false;
        if (!skip_paren_body()) return false;
        leave();
        return true;
    }
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
        Value number; // a scalar: nothing is allocated
        return read_number_value(number);
    }
    if (!is_ident_start(c)) return fail(start, "Expected value");

    const std::string_view id = peek_identifier();
    if (id == "inf" || id == "NaN") {
        Value number;
        return read_number_value(number);
    }
    // The content of Some(...) is charged one nesting level, as in read_value.
    if (id == "Some") {
        pos_ += id.size();
        if (!expect_char('(', "Expected opening `(`")) return false;
        if (!enter()) return false;
        if (!skip_value()) return false;
        if (!read_some_content_close()) return false;
        leave();
        return true;
    }
    // true, false, None, a unit name, or a name before a parenthesised body.
    pos_ += id.size();
    // Any other name not followed by '(' is a unit name and needs nothing more; inf and NaN were
    // taken as numbers above.
    if (id == "true" || id == "false" || id == "None") return true;
    if (!skip_ws_peek(c)) return false;
    if (c == '(') {
        ++pos_;
        if (!enter()) return false;
        if (!skip_paren_body()) return false;
        leave();
    }
    return true;
}

// After "(": as read_paren_body, nothing kept.
bool Parser::skip_paren_body() {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    if (c == ')') {
        ++pos_;
        return true;
    }
    bool is_record = false;
    // A record is told from a tuple by looking ahead: an identifier then ':' means a record, as in
    // "(x: 1)", while "(x, 1)" is a tuple whose first element is the name x. pos_ is restored
    // after the look.
    if (const std::string_view id = peek_identifier(); !id.empty()) {
        const std::size_t saved = pos_;
        pos_ += id.size();
        if (!skip_ws_peek(c)) return false;
        is_record = c == ':';
        pos_ = saved;
    }
    // The first pass starts at an element because "()" returned above; after each element
    // after_element takes the comma or ')', and at_element lets a trailing comma close, as in "(1,
    // 2,)".
    for (bool more = true; more;) {
        if (is_record) {
            std::string_view field_name;
            if (!read_identifier(field_name)) return false;
            if (!expect_char(':', "Expected colon")) return false;
        }
        if (!skip_value()) return false;
        if (!after_element(')', "Expected closing `)`", more)) return false;
        if (more && !at_element(')', "Expected closing `)`", more)) return false;
    }
    return true;
}

// Dispatches on the first byte, then for identifiers on the word: true, false, inf, NaN, None and
// Some are taken before any other name, so those words never become a Name or a named tuple or
// record.
bool Parser::read_value(Value& out) {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    const std::size_t start = pos_;
    if (c < 0) return fail(pos_, "Unexpected end of input");
    if (c == '"') {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
    }
    if (c == '[') {
        List list;
        // Each element is emplaced first and read in place; on failure the partly filled local
        // list is destroyed with the false return.
        if (!read_list([&] { return read_value(list.items.emplace_back()); })) return false;
        out = std::move(list);
        return true;
    }
    if (c == '{') {
        Map map;
        MapEntry* entry = nullptr;
        // read_map calls read_key and then read_value for each entry, so entry points at the entry
        // just emplaced for this key; it is taken after emplace_back, so growth of map.entries on
        // the next key cannot leave it dangling while this value is read.
        if (!read_map([&] { return read_value((entry = &map.entries.emplace_back())->key); },
                      [&] { return read_value(entry->value); }))
            return false;
        out = std::move(map);
        return true;
    }
    if (c == '(') {
        ++pos_;
        if (!enter()) return false;
        // An empty name makes "()" a Unit and an anonymous body a Tuple or Struct with no name.
        if (!read_paren_body({}, out)) return false;
        leave();
        return true;
    }
    // '+', '-', '.' or a digit starts a number; read_number_value then picks integer or float.
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) return read_number_value(out);
    if (!is_ident_start(c)) return fail(start, "Expected value");

    const std::string_view id = peek_identifier();
    if (id == "true" || id == "false") {
        pos_ += id.size();
        out = id == "true";
        return true;
    }
    if (id == "inf" || id == "NaN") return read_number_value(out);
    if (id == "None") {
        pos_ += id.size();
        out = Optional{};
        return true;
    }
    if (id == "Some") {
        pos_ += id.size();
        if (!expect_char('(', "Expected opening `(`")) return false;
        if (!enter()) return false;
        Optional opt;
        if (!read_value(opt.value.emplace_back())) return false;
        if (!read_some_content_close()) return false;
        leave();
        out = std::move(opt);
        return true;
    }
    // Any other identifier is a name: followed by '(', whitespace allowed, it names a tuple or
    // record, otherwise it stands alone as a Name.
    pos_ += id.size();
    if (!skip_ws_peek(c)) return false;
    if (c == '(') {
        ++pos_;
        if (!enter()) return false;
        if (!read_paren_body(std::string(id), out)) return false;
        leave();
        return true;
    }
    out = Name{std::string(id)};
    return true;
}

// After "(": "()" is unit (or an empty named tuple), "name:" starts a record, anything else a tuple.
bool Parser::read_paren_body(std::string name, Value& out) {
    int c = 0;
    if (!skip_ws_peek(c)) return false;
    // "()" is Unit, but "Point()" is a Tuple named Point with no items, so the name is kept.
    if (c == ')') {
        ++pos_;
        if (name.empty())
            out = Unit{};
        else
            out = Tuple{std::move(name), {}};
        return true;
    }
    bool is_record = false;
    if (const std::string_view id = peek_identifier(); !id.empty()) {
        const std::size_t saved = pos_;
        pos_ += id.size();
        if (!skip_ws_peek(c)) return false;
        is_record = c == ':';
        pos_ = saved;
    }
    bool more = true;
    if (is_record) {
        Struct record{std::move(name), {}};
        while (more) {
            // The field is emplaced before its name is read; field names are stored as written,
            // repeats included.
            Field& field = record.fields.emplace_back();
            std::string_view field_name;
            if (!read_identifier(field_name)) return false;
            field.name = field_name;
            if (!expect_char(':', "Expected colon")) return false;
            if (!read_value(field.value)) return false;
            if (!after_element(')', "Expected closing `)`", more)) return false;
            if (more && !at_element(')', "Expected closing `)`", more)) return false;
        }
        out = std::move(record);
        return true;
    }
    Tuple tuple{std::move(name), {}};
    while (more) {
        if (!read_value(tuple.items.emplace_back())) return false;
        if (!after_element(')', "Expected closing `)`", more)) return false;
        if (more && !at_element(')', "Expected closing `)`", more)) return false;
    }
    out = std::move(tuple);
    return true;
}

// Classifies without consuming: after an optional sign, '.', 'i' or 'N' means float (".5", "-inf",
// "NaN"); a 0x, 0o or 0b prefix means integer; otherwise decimal digits and underscores are
// skipped and a following '.', 'e' or 'E' means float. So "1e3" is the double 1000, while "0x1e"
// is the integer 30.
bool Parser::read_number_value(Value& out) {
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    bool is_float = false;
    if (i < n && (text_[i] == '.' || text_[i] == 'i' || text_[i] == 'N')) {
        is_float = true;
    } else if (!(i + 1 < n && text_[i] == '0' &&
                 (text_[i + 1] == 'x' || text_[i + 1] == 'o' || text_[i + 1] == 'b'))) {
        while (i < n && (is_digit(text_[i]) || text_[i] == '_'))
            ++i;
        is_float = i < n && (text_[i] == '.' || text_[i] == 'e' || text_[i] == 'E');
    }
    if (is_float) {
        double d = 0;
        if (!read_f64(d)) return false;
        out = d;
        return true;
    }
    bool negative = false, overflow = false;
    std::uint64_t magnitude = 0;
    std::size_t start = 0;
    if (!scan_integer(true, negative, magnitude, overflow, start)) return false;
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // Negative values reach down to -2^63, one step further than positive int64 values.
    if (overflow || (negative && magnitude > kMinMagnitude)) return fail(start, "Integer is out of bounds");
    // -2^63 is set directly because its magnitude cannot be negated as an int64. Non-negative
    // values that fit in int64 are stored as int64 and only larger ones as uint64, so
    // "9223372036854775807" is int64 and "9223372036854775808" uint64; "-0" gives int64 0.
    if (negative)
        out = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
    else if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        out = static_cast<std::int64_t>(magnitude);
    else
        out = magnitude;
    return true;
}

std::expected<Value, Error> parse_value(std::string_view text, const Config& config) {
    Value value;
    // read_document runs begin, this root reader and finish; value is filled through the capture
    // and returned only if all three succeed.
    if (auto r = read_document(text, config, [&](Parser& p) { return p.read_value(value); }); !r)
        return std::unexpected(std::move(r.error()));
    return value;
}

} // namespace quarvane::ron

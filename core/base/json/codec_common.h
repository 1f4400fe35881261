#pragma once

// The frame of the typed layer: the `Codec<T>` every supported type specialises (see codec.h), the
// top-level operations over it, and the helpers its parts share.

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/reader.h"
#include "core/base/json/value.h"
#include "core/base/json/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quarvane::json {

// Collects the one error of a decode from a buffered value. Such errors carry no position.
struct ValueDecoder {
    Error error;
    bool fail_custom(std::string message) {
        error.message = std::move(message);
        error.line = 0;
        error.column = 0;
        return false;
    }
};

template <class T, class Enable = void>
struct Codec;

// ---- top-level operations --------------------------------------------------------------------------

// Decodes one whole text: one value, then only whitespace.
template <class T>
std::expected<T, Error> decode(std::string_view text);
// Decodes a buffered value.
template <class T>
std::expected<T, Error> decode_value(const Value& value);
// Compact text; an error when a text member is not valid UTF-8.
template <class T>
std::expected<std::string, Error> encode(const T& value);
// Compact text, or "CANNOT SERIALIZE" when the writer reported an error.
template <class T>
std::string encode_message(const T& value);
// Two-space pretty text.
template <class T>
std::expected<std::string, Error> encode_pretty(const T& value);
// The debug form, e.g. `TilePos { x: 3, y: -4 }`.
template <class T>
std::string debug_string(const T& value);

inline constexpr std::string_view kCannotSerialize = "CANNOT SERIALIZE";

// ---- implementation --------------------------------------------------------------------------------

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
const T& default_instance() {
    static const T instance{};
    return instance;
}

// Streaming helpers -------------------------------------------------------------------------------

// An array or object around `visit`, as a sequence or map value is read: the closing is consumed
// even when the visit failed, and a positionless error then takes the position reached.
template <char Open, bool (Reader::*End)(bool), class F>
bool stream_container(Reader& r, std::string_view expecting, F&& visit) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c != Open) return r.peek_invalid_type(expecting);
    if (!r.enter()) return false;
    r.eat();
    bool ok = visit();
    r.leave();
    if (ok) {
        ok = (r.*End)(true);
    } else {
        (r.*End)(false);
    }
    if (!ok) r.fix_position();
    return ok;
}

template <class F>
bool stream_seq(Reader& r, std::string_view expecting, F&& visit) {
    return stream_container<'[', &Reader::end_seq>(r, expecting, std::forward<F>(visit));
}

template <class F>
bool stream_map(Reader& r, std::string_view expecting, F&& visit) {
    return stream_container<'{', &Reader::end_map>(r, expecting, std::forward<F>(visit));
}

// `null` as the payload of a unit variant.
inline bool stream_unit(Reader& r) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c == 'n') {
        r.eat();
        return r.parse_ident("ull");
    }
    return r.peek_invalid_type("unit");
}

// A string token read where a name is wanted ("variant identifier"): returns its text.
inline bool stream_identifier(Reader& r, std::string_view& out) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c != '"') return r.peek_invalid_type("variant identifier");
    r.eat();
    return r.parse_string(out);
}

template <std::size_t N>
int find_name(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

inline Unexpected value_unexpected(const Value& v) {
    return v.unexpected();
}

// Buffered sequence with a fixed number of wanted values; then "N elements in sequence" if any left.
template <class F>
bool value_seq_exact(ValueDecoder& d, const Array& a, F&& visit) {
    std::size_t consumed = 0;
    if (!visit(consumed)) return false;
    if (consumed < a.size())
        return d.fail_custom(msg::invalid_length(a.size(), msg::elements_in_sequence(consumed)));
    return true;
}

// Debug form of numbers -----------------------------------------------------------------------------
void debug_f64(std::string& out, double v);
void debug_f32(std::string& out, float v);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

template <class T>
void debug_any(std::string& out, const T& v) {
    Codec<T>::debug(out, v);
}

// Joins debug forms of a range.
template <class It>
void debug_list(std::string& out, It b, It e, char open, char close) {
    out += open;
    bool first = true;
    for (; b != e; ++b) {
        if (!first) out += ", ";
        first = false;
        debug_any(out, *b);
    }
    out += close;
}

} // namespace detail

// ---- top-level definitions -------------------------------------------------------------------------

template <class T>
std::expected<T, Error> decode(std::string_view text) {
    Reader r(text);
    T out{};
    if (!Codec<T>::decode(r, out) || !r.end()) return std::unexpected(r.take_error());
    return out;
}

template <class T>
std::expected<T, Error> decode_value(const Value& value) {
    ValueDecoder d;
    T out{};
    if (!Codec<T>::decode(d, value, out)) return std::unexpected(std::move(d.error));
    return out;
}

Error writer_error();

template <class T>
std::expected<std::string, Error> encode(const T& value) {
    Writer w;
    Codec<T>::encode(w, value);
    if (!w.ok()) return std::unexpected(writer_error());
    return w.take();
}

template <class T>
std::string encode_message(const T& value) {
    auto text = encode(value);
    if (!text) return std::string(kCannotSerialize);
    return std::move(*text);
}

template <class T>
std::expected<std::string, Error> encode_pretty(const T& value) {
    Writer w(true);
    Codec<T>::encode(w, value);
    if (!w.ok()) return std::unexpected(writer_error());
    return w.take();
}

template <class T>
std::string debug_string(const T& value) {
    std::string out;
    Codec<T>::debug(out, value);
    return out;
}

} // namespace quarvane::json

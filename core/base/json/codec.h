#pragma once

// The typed layer: decoding from the pull reader or from a buffered `Value`, compact and pretty
// encoding, and the debug form, all derived from the declarations of describe.h.
//
// Every supported type has a `Codec<T>` with four static functions:
//   bool decode(Reader&, T&);                       // from text, errors placed in the text
//   bool decode(ValueDecoder&, const Value&, T&);    // from a buffered value, errors without place
//   void encode(Writer&, const T&);
//   void debug(std::string&, const T&);
// A hand-written codec (for instance an internally tagged record) is a full specialisation of
// `Codec<T>` with the same four functions.

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/reader.h"
#include "core/base/json/value.h"
#include "core/base/json/writer.h"
#include "core/base/uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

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

// A text-keyed map that keeps its keys in insertion order (a key inserted again keeps its place and
// takes the new value). JSON form: an object.
template <class V>
struct OrderedMap {
    std::vector<std::pair<std::string, V>> entries;

    V& insert_or_assign(std::string key, V value) {
        for (auto& e : entries) {
            if (e.first == key) {
                e.second = std::move(value);
                return e.second;
            }
        }
        return entries.emplace_back(std::move(key), std::move(value)).second;
    }
    const V* find(std::string_view key) const {
        for (const auto& e : entries) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }
    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    friend bool operator==(const OrderedMap&, const OrderedMap&) = default;
};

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

// ---- scalars ---------------------------------------------------------------------------------------

template <>
struct Codec<bool> {
    static bool decode(Reader& r, bool& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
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
    static bool decode(Reader& r, I& out) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        Number n;
        if (c == '-') {
            r.eat();
            if (!r.parse_integer(false, n)) return false;
        } else if (c >= '0' && c <= '9') {
            if (!r.parse_integer(true, n)) return false;
        } else {
            return r.peek_invalid_type(name);
        }
        // Fast path: the common small non-negative integer.
        if (n.kind == Number::Kind::U64 && n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            out = static_cast<I>(n.u);
            return true;
        }
        std::string message;
        if (detail::number_to_int(n, out, message)) return true;
        r.fail_custom(std::move(message));
        r.fix_position();
        return false;
    }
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
        if (c != '-' && !(c >= '0' && c <= '9')) return r.peek_invalid_type(name);
        Number n;
        if (!r.parse_any_number(n)) return false;
        out = from_number(n);
        return true;
    }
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
    static void encode(Writer& w, const Uuid& v) {
        std::string s;
        v.append_to(s);
        w.string(s);
    }
    static void debug(std::string& out, const Uuid& v) { v.append_to(out); }
};

template <>
struct Codec<Value> {
    static bool decode(Reader& r, Value& out) { return read_value(r, out); }
    static bool decode(ValueDecoder&, const Value& v, Value& out) {
        out = v;
        return true;
    }
    static void encode(Writer& w, const Value& v);
    static void debug(std::string& out, const Value& v);
};

// ---- wrappers and containers -----------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
    static bool decode(Reader& r, std::optional<T>& out) {
        if (r.parse_whitespace() == 'n') {
            r.eat();
            out.reset();
            return r.parse_ident("ull");
        }
        out.emplace();
        return Codec<T>::decode(r, *out);
    }
    static bool decode(ValueDecoder& d, const Value& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return Codec<T>::decode(d, v, *out);
    }
    static void encode(Writer& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::encode(w, *v);
        else
            w.null();
    }
    static void debug(std::string& out, const std::optional<T>& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        Codec<T>::debug(out, *v);
        out += ')';
    }
};

// An owning pointer that is never null (a large payload kept out of line).
template <class T>
struct Codec<std::unique_ptr<T>> {
    static bool decode(Reader& r, std::unique_ptr<T>& out) {
        out = std::make_unique<T>();
        return Codec<T>::decode(r, *out);
    }
    static bool decode(ValueDecoder& d, const Value& v, std::unique_ptr<T>& out) {
        out = std::make_unique<T>();
        return Codec<T>::decode(d, v, *out);
    }
    static void encode(Writer& w, const std::unique_ptr<T>& v) {
        if (v)
            Codec<T>::encode(w, *v);
        else
            w.set_failed();
    }
    static void debug(std::string& out, const std::unique_ptr<T>& v) {
        if (v)
            Codec<T>::debug(out, *v);
        else
            out += "null";
    }
};

namespace detail {

// Sequences of any length (lists and sets). `Add` inserts one decoded element.
template <class C, class E, class Add>
struct SeqCodec {
    static bool decode(Reader& r, C& out) {
        out.clear();
        return stream_seq(r, "a sequence", [&] {
            bool first = true;
            for (;;) {
                const int k = r.next_element(first);
                if (k < 0) return false;
                if (k == 0) return true;
                E e{};
                if (!Codec<E>::decode(r, e)) return false;
                Add{}(out, std::move(e));
            }
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, C& out) {
        const Array* a = v.as_array();
        if (a == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "a sequence"));
        out.clear();
        for (const Value& item : *a) {
            E e{};
            if (!Codec<E>::decode(d, item, e)) return false;
            Add{}(out, std::move(e));
        }
        return true;
    }
    static void encode(Writer& w, const C& v) {
        w.begin_array();
        for (const auto& e : v)
            Codec<E>::encode(w, e);
        w.end_array();
    }
};

struct PushBack {
    template <class C, class E>
    void operator()(C& c, E&& e) const {
        c.push_back(std::forward<E>(e));
    }
};
struct Insert {
    template <class C, class E>
    void operator()(C& c, E&& e) const {
        c.insert(std::forward<E>(e));
    }
};

} // namespace detail

template <class T, class A>
struct Codec<std::vector<T, A>> : detail::SeqCodec<std::vector<T, A>, T, detail::PushBack> {
    static void debug(std::string& out, const std::vector<T, A>& v) {
        detail::debug_list(out, v.begin(), v.end(), '[', ']');
    }
};

template <class T, class C, class A>
struct Codec<std::set<T, C, A>> : detail::SeqCodec<std::set<T, C, A>, T, detail::Insert> {
    static void debug(std::string& out, const std::set<T, C, A>& v) {
        detail::debug_list(out, v.begin(), v.end(), '{', '}');
    }
};

template <class T, class H, class E, class A>
struct Codec<std::unordered_set<T, H, E, A>>
    : detail::SeqCodec<std::unordered_set<T, H, E, A>, T, detail::Insert> {
    static void debug(std::string& out, const std::unordered_set<T, H, E, A>& v) {
        detail::debug_list(out, v.begin(), v.end(), '{', '}');
    }
};

namespace detail {

// Fixed-size sequences: std::array, std::pair, std::tuple. `Elem<I>(v)` gives element I.
template <class T, std::size_t N, class Get>
struct FixedSeq {
    template <std::size_t I>
    static bool stream_one(Reader& r, T& out, bool& first, std::string_view expecting) {
        const int k = r.next_element(first);
        if (k < 0) return false;
        if (k == 0) return r.fail_custom(msg::invalid_length(I, expecting));
        return Codec<std::remove_cvref_t<decltype(Get::template get<I>(out))>>::decode(
            r, Get::template get<I>(out));
    }
    static bool decode(Reader& r, T& out, std::string_view expecting) {
        return stream_seq(r, expecting, [&] {
            bool first = true;
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return (stream_one<Is>(r, out, first, expecting) && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, T& out, std::string_view expecting) {
        const Array* a = v.as_array();
        if (a == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), expecting));
        return value_seq_exact(d, *a, [&](std::size_t& consumed) {
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return ([&] {
                    if (Is >= a->size()) return d.fail_custom(msg::invalid_length(Is, expecting));
                    ++consumed;
                    return Codec<std::remove_cvref_t<decltype(Get::template get<Is>(out))>>::decode(
                        d, (*a)[Is], Get::template get<Is>(out));
                }() && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }
    static void encode(Writer& w, const T& v) {
        w.begin_array();
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (Codec<std::remove_cvref_t<decltype(Get::template get<Is>(v))>>::encode(w,
                                                                                    Get::template get<Is>(v)),
             ...);
        }
        (std::make_index_sequence<N>{});
        w.end_array();
    }
    static void debug(std::string& out, const T& v, char open, char close) {
        out += open;
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            ((out += (Is == 0 ? "" : ", "),
              Codec<std::remove_cvref_t<decltype(Get::template get<Is>(v))>>::debug(
                  out, Get::template get<Is>(v))),
             ...);
        }
        (std::make_index_sequence<N>{});
        out += close;
    }
};

struct StdGet {
    template <std::size_t I, class T>
    static auto& get(T& t) {
        return std::get<I>(t);
    }
};

std::string array_of_length(std::size_t n);
std::string tuple_of_size(std::size_t n);

} // namespace detail

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    using Fixed = detail::FixedSeq<std::array<T, N>, N, detail::StdGet>;
    static const std::string& expecting() {
        static const std::string s = detail::array_of_length(N);
        return s;
    }
    static bool decode(Reader& r, std::array<T, N>& out) { return Fixed::decode(r, out, expecting()); }
    static bool decode(ValueDecoder& d, const Value& v, std::array<T, N>& out) {
        return Fixed::decode(d, v, out, expecting());
    }
    static void encode(Writer& w, const std::array<T, N>& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const std::array<T, N>& v) { Fixed::debug(out, v, '[', ']'); }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
    using Fixed = detail::FixedSeq<std::tuple<Ts...>, sizeof...(Ts), detail::StdGet>;
    static const std::string& expecting() {
        static const std::string s = detail::tuple_of_size(sizeof...(Ts));
        return s;
    }
    static bool decode(Reader& r, std::tuple<Ts...>& out) { return Fixed::decode(r, out, expecting()); }
    static bool decode(ValueDecoder& d, const Value& v, std::tuple<Ts...>& out) {
        return Fixed::decode(d, v, out, expecting());
    }
    static void encode(Writer& w, const std::tuple<Ts...>& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const std::tuple<Ts...>& v) { Fixed::debug(out, v, '(', ')'); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    using Fixed = detail::FixedSeq<std::pair<A, B>, 2, detail::StdGet>;
    static bool decode(Reader& r, std::pair<A, B>& out) { return Fixed::decode(r, out, "a tuple of size 2"); }
    static bool decode(ValueDecoder& d, const Value& v, std::pair<A, B>& out) {
        return Fixed::decode(d, v, out, "a tuple of size 2");
    }
    static void encode(Writer& w, const std::pair<A, B>& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const std::pair<A, B>& v) { Fixed::debug(out, v, '(', ')'); }
};

// ---- maps ------------------------------------------------------------------------------------------

namespace detail {

template <class K>
constexpr bool text_key = std::is_same_v<K, std::string>;
template <class K>
constexpr bool enum_key = NamedEnum<K>;

template <class E>
struct EnumTable {
    static constexpr auto desc = json_enum(E{});
    static constexpr std::size_t N = decltype(desc)::size;
    static int find(std::string_view s) { return find_name(desc.names, s); }
    static std::string_view name(E e) {
        const auto i = static_cast<std::size_t>(e);
        return i < N ? desc.names[i] : std::string_view{};
    }
    static std::string unknown(std::string_view s) { return msg::unknown_variant(s, desc.names); }
};

// Object-keyed maps (text keys or enumeration names); a key given twice keeps the later value.
template <class M, class K, class V>
struct ObjectMapCodec {
    static bool decode_key(std::string_view s, K& key, std::string& message) {
        if constexpr (text_key<K>) {
            key.assign(s);
            return true;
        } else {
            const int i = EnumTable<K>::find(s);
            if (i < 0) {
                message = EnumTable<K>::unknown(s);
                return false;
            }
            key = static_cast<K>(i);
            return true;
        }
    }
    static bool decode(Reader& r, M& out) {
        out = M{};
        return stream_map(r, "a map", [&] {
            bool first = true;
            std::string message;
            for (;;) {
                const int k = r.next_key(first);
                if (k < 0) return false;
                if (k == 0) return true;
                std::string_view s;
                if (!r.parse_key(s)) return false;
                K key{};
                if (!decode_key(s, key, message)) {
                    r.fail_custom(std::move(message));
                    r.fix_position();
                    return false;
                }
                if (!r.parse_object_colon()) return false;
                V value{};
                if (!Codec<V>::decode(r, value)) return false;
                out.insert_or_assign(std::move(key), std::move(value));
            }
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, M& out) {
        const Object* o = v.as_object();
        if (o == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "a map"));
        out = M{};
        std::string message;
        for (const auto& [ks, vv] : *o) {
            K key{};
            if (!decode_key(ks, key, message)) return d.fail_custom(std::move(message));
            V value{};
            if (!Codec<V>::decode(d, vv, value)) return false;
            out.insert_or_assign(std::move(key), std::move(value));
        }
        return true;
    }
    template <class Range>
    static void encode(Writer& w, const Range& v) {
        w.begin_object();
        for (const auto& [k, val] : v) {
            if constexpr (text_key<K>)
                w.key(k);
            else
                w.key(EnumTable<K>::name(k));
            Codec<V>::encode(w, val);
        }
        w.end_object();
    }
    template <class Range>
    static void debug(std::string& out, const Range& v) {
        out += '{';
        bool first = true;
        for (const auto& [k, val] : v) {
            if (!first) out += ", ";
            first = false;
            Codec<K>::debug(out, k);
            out += ": ";
            Codec<V>::debug(out, val);
        }
        out += '}';
    }
};

// Maps with other keys (tiles): an array of [key, value] pairs; a key given twice keeps the later.
template <class M, class K, class V>
struct PairMapCodec {
    static bool decode(Reader& r, M& out) {
        out = M{};
        return stream_seq(r, "a sequence", [&] {
            bool first = true;
            for (;;) {
                const int k = r.next_element(first);
                if (k < 0) return false;
                if (k == 0) return true;
                std::pair<K, V> p{};
                if (!Codec<std::pair<K, V>>::decode(r, p)) return false;
                out.insert_or_assign(std::move(p.first), std::move(p.second));
            }
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, M& out) {
        const Array* a = v.as_array();
        if (a == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "a sequence"));
        out = M{};
        for (const Value& item : *a) {
            std::pair<K, V> p{};
            if (!Codec<std::pair<K, V>>::decode(d, item, p)) return false;
            out.insert_or_assign(std::move(p.first), std::move(p.second));
        }
        return true;
    }
    static void encode(Writer& w, const M& v) {
        w.begin_array();
        for (const auto& [k, val] : v) {
            w.begin_array();
            Codec<K>::encode(w, k);
            Codec<V>::encode(w, val);
            w.end_array();
        }
        w.end_array();
    }
    static void debug(std::string& out, const M& v) { ObjectMapCodec<M, K, V>::debug(out, v); }
};

template <class M, class K, class V>
using MapCodecFor =
    std::conditional_t<text_key<K> || enum_key<K>, ObjectMapCodec<M, K, V>, PairMapCodec<M, K, V>>;

} // namespace detail

template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
    using M = std::map<K, V, C, A>;
    using Impl = detail::MapCodecFor<M, K, V>;
    static bool decode(Reader& r, M& out) { return Impl::decode(r, out); }
    static bool decode(ValueDecoder& d, const Value& v, M& out) { return Impl::decode(d, v, out); }
    static void encode(Writer& w, const M& v) { Impl::encode(w, v); }
    static void debug(std::string& out, const M& v) { Impl::debug(out, v); }
};

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> {
    using M = std::unordered_map<K, V, H, E, A>;
    using Impl = detail::MapCodecFor<M, K, V>;
    static bool decode(Reader& r, M& out) { return Impl::decode(r, out); }
    static bool decode(ValueDecoder& d, const Value& v, M& out) { return Impl::decode(d, v, out); }
    static void encode(Writer& w, const M& v) { Impl::encode(w, v); }
    static void debug(std::string& out, const M& v) { Impl::debug(out, v); }
};

template <class V>
struct Codec<OrderedMap<V>> {
    using Impl = detail::ObjectMapCodec<OrderedMap<V>, std::string, V>;
    static bool decode(Reader& r, OrderedMap<V>& out) { return Impl::decode(r, out); }
    static bool decode(ValueDecoder& d, const Value& v, OrderedMap<V>& out) {
        return Impl::decode(d, v, out);
    }
    static void encode(Writer& w, const OrderedMap<V>& v) { Impl::encode(w, v.entries); }
    static void debug(std::string& out, const OrderedMap<V>& v) { Impl::debug(out, v.entries); }
};

// ---- plain enumerations ----------------------------------------------------------------------------

namespace detail {

// Reads an externally tagged enumeration; `on_name(index, from_object)` reads the payload when the
// name came as an object key (colon consumed) or checks that a bare name is acceptable.
template <std::size_t N, class OnName>
bool stream_enum(Reader& r, const std::array<std::string_view, N>& names, OnName&& on_name) {
    const int c = r.parse_whitespace();
    if (c == '{') {
        if (!r.enter()) return false;
        r.eat();
        bool ok = [&] {
            std::string_view s;
            if (!stream_identifier(r, s)) return false;
            const int i = find_name(names, s);
            if (i < 0) {
                r.fail_custom(msg::unknown_variant(s, names));
                r.fix_position();
                return false;
            }
            if (!r.parse_object_colon()) return false;
            return on_name(i, true);
        }();
        r.leave();
        if (!ok) return false;
        const int e = r.parse_whitespace();
        if (e == '}') {
            r.eat();
            return true;
        }
        if (e < 0) return r.fail(Syntax::EofWhileParsingObject);
        return r.fail(Syntax::ExpectedSomeValue);
    }
    if (c == '"') {
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        const int i = find_name(names, s);
        if (i < 0) {
            r.fail_custom(msg::unknown_variant(s, names));
            r.fix_position();
            return false;
        }
        return on_name(i, false);
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_peek(Syntax::ExpectedSomeValue);
}

// The buffered form: a string, or an object with exactly one key. `payload` is null for a string.
template <std::size_t N, class OnName>
bool value_enum(ValueDecoder& d, const Value& v, const std::array<std::string_view, N>& names,
                OnName&& on_name) {
    const std::string* name = nullptr;
    const Value* payload = nullptr;
    if (const Object* o = v.as_object()) {
        if (o->size() != 1)
            return d.fail_custom(msg::invalid_value(Unexpected::map(), "map with a single key"));
        name = &o->front().first;
        payload = &o->front().second;
    } else if (const std::string* s = v.as_string()) {
        name = s;
    } else {
        return d.fail_custom(msg::invalid_type(v.unexpected(), "string or map"));
    }
    const int i = find_name(names, *name);
    if (i < 0) return d.fail_custom(msg::unknown_variant(*name, names));
    return on_name(i, payload);
}

// A unit payload in the buffered form: null, or an empty object.
inline bool value_unit(ValueDecoder& d, const Value* payload) {
    if (payload == nullptr || payload->is_null()) return true;
    if (const Object* o = payload->as_object(); o != nullptr && o->empty()) return true;
    return d.fail_custom(msg::invalid_type(payload->unexpected(), "unit"));
}

} // namespace detail

template <NamedEnum E>
struct Codec<E> {
    using Table = detail::EnumTable<E>;
    static bool decode(Reader& r, E& out) {
        return detail::stream_enum(r, Table::desc.names, [&](int i, bool from_object) {
            out = static_cast<E>(i);
            return from_object ? detail::stream_unit(r) : true;
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, E& out) {
        return detail::value_enum(d, v, Table::desc.names, [&](int i, const Value* payload) {
            out = static_cast<E>(i);
            return detail::value_unit(d, payload);
        });
    }
    static void encode(Writer& w, E v) { w.string(Table::name(v)); }
    static void debug(std::string& out, E v) {
        const auto i = static_cast<std::size_t>(v);
        if (i < Table::N)
            out += Table::desc.debug_name(i);
        else
            out += "?";
    }
};

// ---- records ---------------------------------------------------------------------------------------

namespace detail {

template <class T>
struct RecordGet {
    static constexpr auto get() { return T::json_record(); }
};
template <class T>
struct StructVariantGet {
    static constexpr auto get() { return T::json_variant().record; }
};

// A pending (key, buffered value) of an object whose record has flattened members.
struct PendingEntry {
    std::string_view key;
    const Value* value;
    bool taken = false;
};

template <class T, class Get>
struct RecordOps {
    static constexpr auto desc = Get::get();
    using Desc = std::remove_cvref_t<decltype(desc)>;
    static constexpr std::size_t N = Desc::size;
    template <std::size_t I>
    using FieldT = std::remove_cvref_t<decltype(std::get<I>(desc.fields))>;
    template <std::size_t I>
    using MemberT = typename FieldT<I>::Member;

    template <std::size_t I>
    static constexpr std::string_view name_of() {
        if constexpr (FieldT<I>::is_flatten)
            return {};
        else
            return std::get<I>(desc.fields).name;
    }
    template <std::size_t I>
    static constexpr bool has_default() {
        if constexpr (FieldT<I>::is_flatten)
            return true;
        else
            return desc.whole_default || (std::get<I>(desc.fields).flags & kFieldDefault) != 0;
    }
    template <std::size_t I>
    static MemberT<I>& member(T& t) {
        return t.*(std::get<I>(desc.fields).member);
    }
    template <std::size_t I>
    static const MemberT<I>& member(const T& t) {
        return t.*(std::get<I>(desc.fields).member);
    }

    static int find(std::string_view key) {
        int idx = -1;
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (void)((!FieldT<Is>::is_flatten && name_of<Is>() == key ? (idx = static_cast<int>(Is), true)
                                                                    : false) ||
                   ...);
        }
        (std::make_index_sequence<N>{});
        return idx;
    }

    static bool stream_field(Reader& r, T& out, int idx) {
        bool ok = false;
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (void)((idx == static_cast<int>(Is) ? (ok = stream_field_at<Is>(r, out), true) : false) || ...);
        }
        (std::make_index_sequence<N>{});
        return ok;
    }
    template <std::size_t I>
    static bool stream_field_at(Reader& r, T& out) {
        if constexpr (FieldT<I>::is_flatten)
            return false;
        else
            return Codec<MemberT<I>>::decode(r, member<I>(out));
    }
    static bool value_field(ValueDecoder& d, const Value& v, T& out, int idx) {
        bool ok = false;
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (void)((idx == static_cast<int>(Is) ? (ok = value_field_at<Is>(d, v, out), true) : false) || ...);
        }
        (std::make_index_sequence<N>{});
        return ok;
    }
    template <std::size_t I>
    static bool value_field_at(ValueDecoder& d, const Value& v, T& out) {
        if constexpr (FieldT<I>::is_flatten)
            return false;
        else
            return Codec<MemberT<I>>::decode(d, v, member<I>(out));
    }

    // Missing keys after the object closed, in declaration order; then flattened members.
    template <class Sink>
    static bool finish(Sink& sink, T& out, const std::array<bool, N>& seen,
                       std::vector<PendingEntry>* pending) {
        const bool direct_ok = [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            return ([&] {
                if constexpr (FieldT<Is>::is_flatten) {
                    return true;
                } else {
                    if (seen[Is]) return true;
                    if constexpr (is_optional<MemberT<Is>>::value) {
                        if (!has_default<Is>()) {
                            member<Is>(out).reset();
                            return true;
                        }
                    }
                    if (has_default<Is>()) {
                        member<Is>(out) = member<Is>(default_instance<T>());
                        return true;
                    }
                    return sink.fail_custom(msg::missing_field(name_of<Is>()));
                }
            }() && ...);
        }
        (std::make_index_sequence<N>{});
        if (!direct_ok) return false;
        if constexpr (Desc::has_flatten) {
            ValueDecoder d;
            const bool ok = [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return ([&] {
                    if constexpr (FieldT<Is>::is_flatten) {
                        return RecordOps<MemberT<Is>, RecordGet<MemberT<Is>>>::decode_flat(d, *pending,
                                                                                           member<Is>(out));
                    } else {
                        return true;
                    }
                }() && ...);
            }
            (std::make_index_sequence<N>{});
            if (!ok) return sink.fail_custom(std::move(d.error.message));
        } else {
            (void)pending;
        }
        return true;
    }

    // This record as a flattened member: takes the pending entries named like its fields.
    static bool decode_flat(ValueDecoder& d, std::vector<PendingEntry>& pending, T& out) {
        std::array<bool, N> seen{};
        for (PendingEntry& e : pending) {
            if (e.taken) continue;
            const int idx = find(e.key);
            if (idx < 0) continue;
            e.taken = true;
            if (seen[static_cast<std::size_t>(idx)]) return d.fail_custom(msg::duplicate_field(e.key));
            if (!value_field(d, *e.value, out, idx)) return false;
            seen[static_cast<std::size_t>(idx)] = true;
        }
        return finish(d, out, seen, nullptr);
    }

    // Whether a flattened member (or one flattened inside it) has a field of that name.
    static bool flat_takes(std::string_view key) {
        return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            return ([&] {
                if constexpr (FieldT<Is>::is_flatten) {
                    using Inner = RecordOps<MemberT<Is>, RecordGet<MemberT<Is>>>;
                    return Inner::find(key) >= 0 || Inner::flat_takes(key);
                } else {
                    return false;
                }
            }() || ...);
        }
        (std::make_index_sequence<N>{});
    }

    static bool stream_map_body(Reader& r, T& out) {
        std::array<bool, N> seen{};
        bool first = true;
        [[maybe_unused]] std::vector<std::pair<std::string, Value>> held;
        for (;;) {
            const int k = r.next_key(first);
            if (k < 0) return false;
            if (k == 0) break;
            std::string_view key;
            if (!r.parse_key(key)) return false;
            const int idx = find(key);
            if (idx >= 0) {
                if (seen[static_cast<std::size_t>(idx)]) return r.fail_custom(msg::duplicate_field(key));
                if (!r.parse_object_colon()) return false;
                if (!stream_field(r, out, idx)) return false;
                seen[static_cast<std::size_t>(idx)] = true;
            } else if constexpr (Desc::has_flatten) {
                // Only keys a flattened member takes are buffered; the rest are checked as they would
                // be buffered but not built.
                if (!flat_takes(key)) {
                    if (!r.parse_object_colon()) return false;
                    if (!check_value(r)) return false;
                    continue;
                }
                std::string held_key(key);
                if (!r.parse_object_colon()) return false;
                Value v;
                if (!read_value(r, v)) return false;
                held.emplace_back(std::move(held_key), std::move(v));
            } else {
                if (!r.parse_object_colon()) return false;
                if (!(r.strict_skip() ? check_value(r) : r.ignore_value())) return false;
            }
        }
        if constexpr (Desc::has_flatten) {
            std::vector<PendingEntry> pending;
            pending.reserve(held.size());
            for (const auto& [hk, hv] : held)
                pending.push_back(PendingEntry{hk, &hv});
            return finish(r, out, seen, &pending);
        } else {
            return finish(r, out, seen, nullptr);
        }
    }

    static bool stream_seq_body(Reader& r, T& out, std::string_view expect_len) {
        bool first = true;
        bool ended = false;
        return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            return ([&] {
                if (!ended) {
                    const int k = r.next_element(first);
                    if (k < 0) return false;
                    ended = k == 0;
                }
                if (ended) {
                    if constexpr (!FieldT<Is>::is_flatten) {
                        if (has_default<Is>()) {
                            member<Is>(out) = member<Is>(default_instance<T>());
                            return true;
                        }
                    }
                    return r.fail_custom(msg::invalid_length(Is, expect_len));
                }
                return stream_field_at<Is>(r, out);
            }() && ...);
        }
        (std::make_index_sequence<N>{});
    }

    static bool decode(Reader& r, T& out, std::string_view expect, std::string_view expect_len) {
        const int c = r.parse_whitespace();
        if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
        if (c == '{') return stream_map(r, expect, [&] { return stream_map_body(r, out); });
        if (c == '[' && !Desc::has_flatten) {
            return stream_seq(r, expect, [&] { return stream_seq_body(r, out, expect_len); });
        }
        return r.peek_invalid_type(expect);
    }

    static bool value_map_body(ValueDecoder& d, const Object& o, T& out) {
        std::array<bool, N> seen{};
        [[maybe_unused]] std::vector<PendingEntry> pending;
        for (const auto& [key, v] : o) {
            const int idx = find(key);
            if (idx >= 0) {
                if (seen[static_cast<std::size_t>(idx)]) return d.fail_custom(msg::duplicate_field(key));
                if (!value_field(d, v, out, idx)) return false;
                seen[static_cast<std::size_t>(idx)] = true;
            } else if constexpr (Desc::has_flatten) {
                pending.push_back(PendingEntry{key, &v});
            }
        }
        return finish(d, out, seen, &pending);
    }

    static bool value_seq_body(ValueDecoder& d, const Array& a, T& out, std::string_view expect_len) {
        return value_seq_exact(d, a, [&](std::size_t& consumed) {
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return ([&] {
                    if (consumed >= a.size()) {
                        if constexpr (!FieldT<Is>::is_flatten) {
                            if (has_default<Is>()) {
                                member<Is>(out) = member<Is>(default_instance<T>());
                                return true;
                            }
                        }
                        return d.fail_custom(msg::invalid_length(Is, expect_len));
                    }
                    return value_field_at<Is>(d, a[consumed++], out);
                }() && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }

    static bool decode(ValueDecoder& d, const Value& v, T& out, std::string_view expect,
                       std::string_view expect_len) {
        if (const Object* o = v.as_object()) return value_map_body(d, *o, out);
        if constexpr (!Desc::has_flatten) {
            if (const Array* a = v.as_array()) return value_seq_body(d, *a, out, expect_len);
        }
        return d.fail_custom(msg::invalid_type(v.unexpected(), expect));
    }

    static void encode_fields(Writer& w, const T& v) {
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (
                [&] {
                    if constexpr (FieldT<Is>::is_flatten) {
                        RecordOps<MemberT<Is>, RecordGet<MemberT<Is>>>::encode_fields(w, member<Is>(v));
                    } else {
                        constexpr auto flags = std::get<Is>(desc.fields).flags;
                        if constexpr ((flags & kFieldSkipAbsent) != 0) {
                            if (!member<Is>(v).has_value()) return;
                        }
                        if constexpr ((flags & kFieldSkipEmpty) != 0) {
                            if (member<Is>(v).empty()) return;
                        }
                        w.key(name_of<Is>());
                        Codec<MemberT<Is>>::encode(w, member<Is>(v));
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<N>{});
    }
    static void encode(Writer& w, const T& v) {
        w.begin_object();
        encode_fields(w, v);
        w.end_object();
    }

    static void debug_fields(std::string& out, const T& v) {
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            ((
                 out += (Is == 0 ? " " : ", "),
                 [&] {
                     if constexpr (FieldT<Is>::is_flatten)
                         out += std::get<Is>(desc.fields).name;
                     else
                         out += name_of<Is>();
                 }(),
                 out += ": ", Codec<MemberT<Is>>::debug(out, member<Is>(v))),
             ...);
        }
        (std::make_index_sequence<N>{});
    }
    static void debug(std::string& out, const T& v, std::string_view name) {
        out += name;
        if constexpr (N > 0) {
            out += " {";
            debug_fields(out, v);
            out += " }";
        }
    }
};

template <class T>
struct RecordTexts {
    static constexpr auto desc = T::json_record();
    static const std::string& expect() {
        static const std::string s = "struct " + std::string(desc.name);
        return s;
    }
    static const std::string& expect_len() {
        static const std::string s = "struct " + std::string(desc.name) + " with " +
                                     std::to_string(decltype(desc)::size) + " elements";
        return s;
    }
};

template <class T>
concept IsRecordDesc = requires {
    T::json_record().fields;
};

} // namespace detail

template <DescribedRecord T>
requires detail::IsRecordDesc<T>
struct Codec<T> {
    using Ops = detail::RecordOps<T, detail::RecordGet<T>>;
    using Texts = detail::RecordTexts<T>;
    static bool decode(Reader& r, T& out) {
        return Ops::decode(r, out, Texts::expect(), Texts::expect_len());
    }
    static bool decode(ValueDecoder& d, const Value& v, T& out) {
        return Ops::decode(d, v, out, Texts::expect(), Texts::expect_len());
    }
    static void encode(Writer& w, const T& v) { Ops::encode(w, v); }
    static void debug(std::string& out, const T& v) { Ops::debug(out, v, Ops::desc.name); }
};

// ---- tuple records ---------------------------------------------------------------------------------

namespace detail {

template <class T>
concept IsTupleRecordDesc = requires {
    T::json_record().members;
};

template <class T>
struct TupleRecordGet {
    static constexpr auto desc = T::json_record();
    template <std::size_t I, class U>
    static auto& get(U& u) {
        return u.*(std::get<I>(desc.members));
    }
};

} // namespace detail

template <DescribedRecord T>
requires detail::IsTupleRecordDesc<T>
struct Codec<T> {
    static constexpr auto desc = T::json_record();
    static constexpr std::size_t N = decltype(desc)::size;
    using Fixed = detail::FixedSeq<T, N, detail::TupleRecordGet<T>>;
    static const std::string& expect() {
        static const std::string s = "tuple struct " + std::string(desc.name);
        return s;
    }
    static const std::string& expect_len() {
        static const std::string s =
            "tuple struct " + std::string(desc.name) + " with " + std::to_string(N) + " elements";
        return s;
    }
    static bool decode(Reader& r, T& out) {
        return detail::stream_seq(r, expect(), [&] {
            bool first = true;
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return (Fixed::template stream_one<Is>(r, out, first, expect_len()) && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, T& out) {
        if (v.as_array() == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), expect()));
        return Fixed::decode(d, v, out, expect_len());
    }
    static void encode(Writer& w, const T& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const T& v) {
        out += desc.name;
        Fixed::debug(out, v, '(', ')');
    }
};

// ---- std::variant enumerations ---------------------------------------------------------------------

namespace detail {

template <class V>
struct VariantTexts {
    static std::string qualified(std::string_view variant) {
        const std::string_view e = EnumInfo<V>::name;
        return e.empty() ? std::string(variant) : std::string(e) + "::" + std::string(variant);
    }
};

template <class V, class Alt>
struct AltOps {
    static constexpr auto desc = Alt::json_variant();
    using Desc = std::remove_cvref_t<decltype(desc)>;

    static const std::string& tuple_expect() {
        static const std::string s = "tuple variant " + VariantTexts<V>::qualified(desc.name);
        return s;
    }
    static const std::string& with_len(std::string_view kind, std::size_t n) {
        static const std::string s = std::string(kind) + " variant " + VariantTexts<V>::qualified(desc.name) +
                                     " with " + std::to_string(n) + " elements";
        return s;
    }
    static const std::string& struct_expect() {
        static const std::string s = "struct variant " + VariantTexts<V>::qualified(desc.name);
        return s;
    }
    static std::string_view bare_expect() {
        if constexpr (Desc::shape == Shape::Newtype)
            return "newtype variant";
        else if constexpr (Desc::shape == Shape::Tuple)
            return "tuple variant";
        else
            return "struct variant";
    }

    // Payload after "Name": in the object form.
    static bool stream_payload(Reader& r, Alt& out) {
        if constexpr (Desc::shape == Shape::Unit) {
            (void)out;
            return stream_unit(r);
        } else if constexpr (Desc::shape == Shape::Newtype) {
            using M = std::remove_cvref_t<decltype(out.*(desc.member))>;
            return Codec<M>::decode(r, out.*(desc.member));
        } else if constexpr (Desc::shape == Shape::Tuple) {
            using Fixed = FixedSeq<Alt, Desc::size, TupleGet>;
            const std::string& len = with_len("tuple", Desc::size);
            return stream_seq(r, tuple_expect(), [&] {
                bool first = true;
                return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                    return (Fixed::template stream_one<Is>(r, out, first, len) && ...);
                }
                (std::make_index_sequence<Desc::size>{});
            });
        } else {
            using Ops = RecordOps<Alt, StructVariantGet<Alt>>;
            return Ops::decode(r, out, struct_expect(), with_len("struct", Ops::N));
        }
    }
    static bool value_payload(ValueDecoder& d, const Value* payload, Alt& out) {
        if constexpr (Desc::shape == Shape::Unit) {
            (void)out;
            return value_unit(d, payload);
        } else {
            if (payload == nullptr)
                return d.fail_custom(msg::invalid_type(Unexpected::unit_variant(), bare_expect()));
            if constexpr (Desc::shape == Shape::Newtype) {
                using M = std::remove_cvref_t<decltype(out.*(desc.member))>;
                return Codec<M>::decode(d, *payload, out.*(desc.member));
            } else if constexpr (Desc::shape == Shape::Tuple) {
                if (payload->as_array() == nullptr) {
                    return d.fail_custom(msg::invalid_type(payload->unexpected(), "tuple variant"));
                }
                using Fixed = FixedSeq<Alt, Desc::size, TupleGet>;
                return Fixed::decode(d, *payload, out, with_len("tuple", Desc::size));
            } else {
                if (payload->as_array() == nullptr && payload->as_object() == nullptr) {
                    return d.fail_custom(msg::invalid_type(payload->unexpected(), "struct variant"));
                }
                using Ops = RecordOps<Alt, StructVariantGet<Alt>>;
                return Ops::decode(d, *payload, out, struct_expect(), with_len("struct", Ops::N));
            }
        }
    }
    static void encode(Writer& w, const Alt& v) {
        if constexpr (Desc::shape == Shape::Unit) {
            (void)v;
            w.string(desc.name);
        } else {
            w.begin_object();
            w.key(desc.name);
            if constexpr (Desc::shape == Shape::Newtype) {
                using M = std::remove_cvref_t<decltype(v.*(desc.member))>;
                Codec<M>::encode(w, v.*(desc.member));
            } else if constexpr (Desc::shape == Shape::Tuple) {
                FixedSeq<Alt, Desc::size, TupleGet>::encode(w, v);
            } else {
                RecordOps<Alt, StructVariantGet<Alt>>::encode(w, v);
            }
            w.end_object();
        }
    }
    static void debug(std::string& out, const Alt& v) {
        if constexpr (Desc::shape == Shape::Unit) {
            (void)v;
            out += desc.name;
        } else if constexpr (Desc::shape == Shape::Newtype) {
            using M = std::remove_cvref_t<decltype(v.*(desc.member))>;
            out += desc.name;
            out += '(';
            Codec<M>::debug(out, v.*(desc.member));
            out += ')';
        } else if constexpr (Desc::shape == Shape::Tuple) {
            out += desc.name;
            FixedSeq<Alt, Desc::size, TupleGet>::debug(out, v, '(', ')');
        } else {
            RecordOps<Alt, StructVariantGet<Alt>>::debug(out, v, desc.name);
        }
    }

    struct TupleGet {
        template <std::size_t I, class U>
        static auto& get(U& u) {
            return u.*(std::get<I>(desc.members));
        }
    };
};

template <class V>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

// Emplaces alternative `i` of the variant and runs `f(alt&)` on it.
template <class V, class F>
bool with_alternative(V& out, int i, F&& f) {
    bool ok = false;
    [&]<std::size_t... Is>(std::index_sequence<Is...>) {
        (void)((i == static_cast<int>(Is) ? (ok = f(out.template emplace<Is>()), true) : false) || ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    return ok;
}

} // namespace detail

template <class... Alts>
requires(DescribedVariant<Alts>&&...) &&
    (!EnumInfo<std::variant<Alts...>>::untagged) struct Codec<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    static constexpr std::array<std::string_view, sizeof...(Alts)> names{Alts::json_variant().name...};
    static constexpr std::array<Shape, sizeof...(Alts)> shapes{decltype(Alts::json_variant())::shape...};

    static bool decode(Reader& r, V& out) {
        return detail::stream_enum(r, names, [&](int i, bool from_object) {
            if (!from_object) {
                return detail::with_alternative(out, i, [&]<class Alt>(Alt&) {
                    using Ops = detail::AltOps<V, Alt>;
                    if constexpr (Ops::Desc::shape == Shape::Unit)
                        return true;
                    else
                        return r.fail_custom(
                            msg::invalid_type(Unexpected::unit_variant(), Ops::bare_expect()));
                });
            }
            return detail::with_alternative(
                out, i, [&]<class Alt>(Alt& alt) { return detail::AltOps<V, Alt>::stream_payload(r, alt); });
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, V& out) {
        return detail::value_enum(d, v, names, [&](int i, const Value* payload) {
            return detail::with_alternative(out, i, [&]<class Alt>(Alt& alt) {
                return detail::AltOps<V, Alt>::value_payload(d, payload, alt);
            });
        });
    }
    static void encode(Writer& w, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { detail::AltOps<V, Alt>::encode(w, alt); }, v);
    }
    static void debug(std::string& out, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { detail::AltOps<V, Alt>::debug(out, alt); }, v);
    }
};

// Untagged choice: the chosen alternative's own form; read by trying the alternatives in order on
// the buffered value.
template <class... Alts>
requires(EnumInfo<std::variant<Alts...>>::untagged) struct Codec<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    static bool decode(Reader& r, V& out) {
        Value v;
        if (!read_value(r, v)) return false;
        ValueDecoder d;
        if (decode(d, v, out)) return true;
        return r.fail_custom(std::move(d.error.message));
    }
    static bool decode(ValueDecoder& d, const Value& v, V& out) {
        bool ok = false;
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (void)([&] {
                ValueDecoder attempt;
                std::variant_alternative_t<Is, V> alt{};
                if (!Codec<std::variant_alternative_t<Is, V>>::decode(attempt, v, alt)) return false;
                out.template emplace<Is>(std::move(alt));
                ok = true;
                return true;
            }() || ...);
        }
        (std::make_index_sequence<sizeof...(Alts)>{});
        if (ok) return true;
        return d.fail_custom(msg::untagged_mismatch(EnumInfo<V>::name));
    }
    static void encode(Writer& w, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { Codec<Alt>::encode(w, alt); }, v);
    }
    static void debug(std::string& out, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { Codec<Alt>::debug(out, alt); }, v);
    }
};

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

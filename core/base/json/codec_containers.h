/*
 * Gives std::optional, std::unique_ptr, vectors, sets, std::array, std::tuple and std::pair a
 * Codec. Each Codec has four members: a streaming decode from a Reader, a decode from an already
 * built Value through a ValueDecoder, an encode to a Writer, and a debug text. Lists and sets
 * share SeqCodec, which differs per container only in the functor that stores a decoded element.
 * Arrays, pairs and tuples share FixedSeq, which reaches each element through a getter and expands
 * over all N indexes at compile time. A decode returns false at the first failing element and
 * leaves the output partly filled.
 */
#pragma once

// Codecs of optional values, owning pointers, sequences (lists and sets) and fixed-size sequences
// (arrays, pairs, tuples).

#include "core/base/json/codec_common.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarvane::json {

// ---- wrappers and containers -----------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
    static bool decode(Reader& r, std::optional<T>& out) {
        // A value starting with 'n' can only be the null literal, so one peeked character decides.
        // Anything else goes to T's codec.
        if (r.parse_whitespace() == 'n') {
            r.eat();
            out.reset();
            // out is already empty, so if the rest of the literal is wrong the optional stays
            // empty while the error is reported.
            return r.parse_ident("ull");
        }
        // T must be default-constructible. It is decoded in place, so on failure out stays engaged
        // and holds a partly decoded T.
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
    // Debug text reads "None" or "Some(...)". For example, an engaged optional of 3 gives
    // "Some(3)", assuming 3 is the int's debug text.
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
    // Each decode allocates a fresh T and replaces any earlier object. Input null is never mapped
    // to a null pointer; it goes to T's codec like any other value.
    static bool decode(Reader& r, std::unique_ptr<T>& out) {
        out = std::make_unique<T>();
        return Codec<T>::decode(r, *out);
    }
    static bool decode(ValueDecoder& d, const Value& v, std::unique_ptr<T>& out) {
        out = std::make_unique<T>();
        return Codec<T>::decode(d, v, *out);
    }
    static void encode(Writer& w, const std::unique_ptr<T>& v) {
        // A null pointer cannot be written, since it is never expected. The writer is marked
        // failed instead of writing null.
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
        // Cleared first, so decoded elements replace the container's contents instead of being
        // appended to them.
        out.clear();
        return stream_seq(r, "a sequence", [&] {
            bool first = true;
            for (;;) {
                // A negative result is an error already reported, zero means the sequence ended,
                // and anything else means an element follows. first is handed on each time.
                const int k = r.next_element(first);
                if (k < 0) return false;
                if (k == 0) return true;
                // Each element is value-initialized, decoded on its own, then moved in through
                // Add.
                E e{};
                if (!Codec<E>::decode(r, e)) return false;
                Add{}(out, std::move(e));
            }
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, C& out) {
        const Array* a = v.as_array();
        // A non-array value fails with an invalid-type error that names the kind of value found.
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
        // Elements are written in iteration order, which for an unordered_set is its hash order.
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
// For both set kinds, a duplicate element read a second time is dropped by insert, so the first
// copy is kept.
struct Insert {
    template <class C, class E>
    void operator()(C& c, E&& e) const {
        // Sets are written in their order, so an ordered set reads back at the cost of appending.
        c.insert(c.end(), std::forward<E>(e));
    }
};

} // namespace detail

// Vectors decode by push_back and debug between square brackets.
template <class T, class A>
struct Codec<std::vector<T, A>> : detail::SeqCodec<std::vector<T, A>, T, detail::PushBack> {
    static void debug(std::string& out, const std::vector<T, A>& v) {
        detail::debug_list(out, v.begin(), v.end(), '[', ']');
    }
};

// Both set kinds decode by insert and debug between braces.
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
        // The element's type is taken from what the getter returns, minus reference and const, so
        // arrays, pairs and tuples need no per-type code.
        return Codec<std::remove_cvref_t<decltype(Get::template get<I>(out))>>::decode(
            r, Get::template get<I>(out));
    }
    static bool decode(Reader& r, T& out, std::string_view expecting) {
        return stream_seq(r, expecting, [&] {
            bool first = true;
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                // The && fold stops reading at the first failing element.
                return (stream_one<Is>(r, out, first, expecting) && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, T& out, std::string_view expecting) {
        const Array* a = v.as_array();
        if (a == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), expecting));
        // consumed counts the elements taken and is handed to value_seq_exact by reference.
        return value_seq_exact(d, *a, [&](std::size_t& consumed) {
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return ([&] {
                    // A short buffered array fails at the first missing index, reported as the
                    // length found.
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
        // The comma fold writes the elements in index order.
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

// std::get returns a reference, so decoding writes straight into the array, pair or tuple.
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
        // Built once for each N. It is returned by reference, so the string_view handed down to
        // FixedSeq stays valid.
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
    // A pair always has two elements, so its expecting text is a literal and needs no cached
    // string.
    static bool decode(Reader& r, std::pair<A, B>& out) { return Fixed::decode(r, out, "a tuple of size 2"); }
    static bool decode(ValueDecoder& d, const Value& v, std::pair<A, B>& out) {
        return Fixed::decode(d, v, out, "a tuple of size 2");
    }
    static void encode(Writer& w, const std::pair<A, B>& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const std::pair<A, B>& v) { Fixed::debug(out, v, '(', ')'); }
};

} // namespace quarvane::json

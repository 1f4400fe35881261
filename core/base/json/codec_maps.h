/*
 * Gives a Codec to any type shaped like a map, choosing its written form at compile time from the
 * key type. Keys of exactly std::string, or of a named enumeration, use a JSON object with one key
 * per entry. Any other key type uses an array of two-element [key, value] arrays, each decoded
 * through the pair codec. Both forms store entries through insert_or_assign, so a later duplicate
 * key overwrites the earlier value. OrderedMap decodes through the object form and encodes its
 * entries in their stored order.
 */
#pragma once

// Codecs of maps: text- or enumeration-keyed maps as objects, other keys as arrays of pairs.

#include "core/base/json/codec_common.h"
#include "core/base/json/codec_enums.h"
#include "core/base/json/ordered_map.h"

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace quarvane::json {

// ---- maps ------------------------------------------------------------------------------------------

namespace detail {

template <class K>
constexpr bool text_key = std::is_same_v<K, std::string>;
template <class K>
constexpr bool enum_key = NamedEnum<K>;

// Object-keyed maps (text keys or enumeration names); a key given twice keeps the later value.
template <class M, class K, class V>
struct ObjectMapCodec {
    // On failure, message holds the unknown-name error and key is left unchanged.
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
        // Assigning a fresh map drops any earlier entries before decoding.
        out = M{};
        return stream_map(r, "a map", [&] {
            bool first = true;
            // One message string is reused across keys, since it is only filled on the failing
            // key.
            std::string message;
            for (;;) {
                const int k = r.next_key(first);
                if (k < 0) return false;
                if (k == 0) return true;
                std::string_view s;
                if (!r.parse_key(s)) return false;
                K key{};
                // An enumeration key with no matching name ends the decode with the
                // unknown-variant message.
                if (!decode_key(s, key, message)) {
                    r.fail_custom(std::move(message));
                    r.fix_position();
                    return false;
                }
                if (!r.parse_object_colon()) return false;
                V value{};
                if (!Codec<V>::decode(r, value)) return false;
                // A key given twice keeps the later value; for example, {"a": 1, "a": 2} gives a →
                // 2.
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
            // The buffered form reports the same key errors as the streaming form, without
            // fix_position.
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
                // Each element must be a two-element array; a wrong length fails with the pair's
                // "a tuple of size 2" text.
                if (!Codec<std::pair<K, V>>::decode(r, p)) return false;
                out.insert_or_assign(std::move(p.first), std::move(p.second));
            }
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, M& out) {
        const Array* a = v.as_array();
        if (a == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "a sequence"));
        out = M{};
        // Reserved only for maps that have reserve, such as unordered_map, sized by the number of
        // pairs given.
        if constexpr (requires { out.reserve(a->size()); }) out.reserve(a->size());
        for (const Value& item : *a) {
            std::pair<K, V> p{};
            if (!Codec<std::pair<K, V>>::decode(d, item, p)) return false;
            out.insert_or_assign(std::move(p.first), std::move(p.second));
        }
        return true;
    }
    // Each entry becomes a nested array, so a map of 3 → "x" is written as [[3,"x"]].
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
    // Debug text uses the same {k: v} style as object-keyed maps.
    static void debug(std::string& out, const M& v) { ObjectMapCodec<M, K, V>::debug(out, v); }
};

template <class M>
concept KeyedMap = requires(M& m, typename M::key_type k, typename M::mapped_type v) {
    m.insert_or_assign(std::move(k), std::move(v));
    m.begin()->first;
    m.begin()->second;
    m.end();
};

template <class M, class K, class V>
using MapCodecFor =
    std::conditional_t<text_key<K> || enum_key<K>, ObjectMapCodec<M, K, V>, PairMapCodec<M, K, V>>;

} // namespace detail

// Any map with `key_type`, `mapped_type`, `insert_or_assign` and iteration over pairs: std::map,
// std::unordered_map, and the hash maps of the front state, whose header this layer never sees.
template <class M>
requires detail::KeyedMap<M>
struct Codec<M> {
    using Impl = detail::MapCodecFor<M, typename M::key_type, typename M::mapped_type>;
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
    // Writes v.entries, so keys come out in the map's stored order.
    static void encode(Writer& w, const OrderedMap<V>& v) { Impl::encode(w, v.entries); }
    static void debug(std::string& out, const OrderedMap<V>& v) { Impl::debug(out, v.entries); }
};

} // namespace quarvane::json

/*
 * Decodes and encodes enumerations by the names their json_enum description lists, taking each
 * enumerator's value as its index in that list. stream_enum and value_enum accept either a bare
 * name string or an object with a single name key and a payload. Both look the name up and pass
 * its index to a callback that stores the result and reads the payload. The map and variant codecs
 * share these two helpers. The plain-enumeration Codec accepts only a unit payload and always
 * writes the bare name.
 */
#pragma once

// Codecs of plain enumerations (named by describe.h), and the name lookups that enumeration-keyed maps
// and variants share.

#include "core/base/json/codec_common.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvane::json {

// ---- plain enumerations ----------------------------------------------------------------------------

namespace detail {

template <class E>
struct EnumTable {
    // Evaluated at compile time from a value-initialized E.
    static constexpr auto desc = json_enum(E{});
    static constexpr std::size_t N = decltype(desc)::size;
    // Returns the name's index, or a negative number when no name matches.
    static int find(std::string_view s) { return find_name(desc.names, s); }
    static std::string_view name(E e) {
        // Decoding casts an index back to E, so names[i] must be the name of the enumerator whose
        // value is i.
        const auto i = static_cast<std::size_t>(e);
        // A value outside the table has no name and gives an empty view, so encoding it writes an
        // empty string.
        return i < N ? desc.names[i] : std::string_view{};
    }
    static std::string unknown(std::string_view s) { return msg::unknown_variant(s, desc.names); }
};

// Reads an externally tagged enumeration; `on_name(index, from_object)` reads the payload when the
// name came as an object key (colon consumed) or checks that a bare name is acceptable.
template <std::size_t N, class OnName>
bool stream_enum(Reader& r, const std::array<std::string_view, N>& names, OnName&& on_name) {
    const int c = r.parse_whitespace();
    if (c == '{') {
        if (!r.enter()) return false;
        r.eat();
        // Runs inside a lambda so that leave() is called whether or not the key and payload were
        // read.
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
            // from_object is true: the colon is already consumed and the payload comes next.
            return on_name(i, true);
        }();
        r.leave();
        if (!ok) return false;
        const int e = r.parse_whitespace();
        // Only the closing brace may follow the payload. A second key, as in {"A": null, "B":
        // null}, fails with ExpectedSomeValue.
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
        // A bare name has no payload, so on_name is told from_object is false.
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
        // An object counts only with exactly one key, which names the variant, while its value is
        // the payload.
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
    // payload points into v and is null for the bare-string form.
    return on_name(i, payload);
}

// A unit payload in the buffered form: null, or an empty object.
inline bool value_unit(ValueDecoder& d, const Value* payload) {
    // A bare name, an explicit null payload and an empty object all count as a unit.
    if (payload == nullptr || payload->is_null()) return true;
    if (const Object* o = payload->as_object(); o != nullptr && o->empty()) return true;
    return d.fail_custom(msg::invalid_type(payload->unexpected(), "unit"));
}

} // namespace detail

template <NamedEnum E>
struct Codec<E> {
    using Table = detail::EnumTable<E>;
    static bool decode(Reader& r, E& out) {
        // For {"Name": payload}, the payload must be a unit, read by stream_unit. A bare name
        // needs no further check.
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
    // Always writes the bare name, never the object form.
    static void encode(Writer& w, E v) { w.string(Table::name(v)); }
    static void debug(std::string& out, E v) {
        const auto i = static_cast<std::size_t>(v);
        // Out-of-range values print "?" rather than reading past the name table.
        if (i < Table::N)
            out += Table::desc.debug_name(i);
        else
            out += "?";
    }
};

} // namespace quarvane::json

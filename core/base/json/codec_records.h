/*
 * Decodes and encodes records through compile-time descriptions from json_record(), each of which
 * lists fields with a name, a member pointer, flags and whether the field is flattened. RecordOps
 * maps a key found at run time to a field index, then to compile-time code for that index, using
 * short-circuit folds over an index sequence. A record is read either as an object or as a
 * positional array; the array form is refused when any field is flattened. After an object closes,
 * finish handles each field not seen: it resets an optional, copies a default or reports the field
 * as missing. It then hands the buffered keys to flattened members. Tuple records, whose
 * descriptions list only member pointers, reuse FixedSeq and read and write only the array form.
 */
#pragma once

// Codecs of records and tuple records declared with describe.h.

#include "core/base/json/codec_common.h"
#include "core/base/json/codec_containers.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarvane::json {

// ---- records ---------------------------------------------------------------------------------------

namespace detail {

// Both getters give the description as a constant, so the same RecordOps can serve a record or the
// record inside json_variant().
template <class T>
struct RecordGet {
    static constexpr auto get() { return T::json_record(); }
};
template <class T>
struct StructVariantGet {
    static constexpr auto get() { return T::json_variant().record; }
};

// The values of keys a flattened member takes, buffered until the object closes; records without
// flattened members hold none.
struct HeldValues {
    // Owns both the key text and the Value, since the entries must last until finish runs after
    // the object closes.
    std::vector<std::pair<std::string, Value>> values;
};
struct NoHeldValues {};

// A pending (key, buffered value) of an object whose record has flattened members.
struct PendingEntry {
    std::string_view key;
    const Value* value;
    // Set once a flattened member takes the entry, so a later flattened member skips it.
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
        // A flattened member has no key of its own, so its name is empty and lookup never matches
        // it.
        if constexpr (FieldT<I>::is_flatten)
            return {};
        else
            return std::get<I>(desc.fields).name;
    }
    template <std::size_t I>
    static constexpr bool has_default() {
        // A flattened member always counts as defaulted. Any other field does so when the whole
        // record defaults or its own flag is set.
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

    // Checks fields in declaration order and stops at the first match. Returns -1 when no direct
    // field has that name, and never the index of a flattened member.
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

    // Turns the run-time index into the compile-time field it names. Any other index leaves ok
    // false.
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
        // Never reached for a flattened member through find, whose result never names one.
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
        // Fields are handled in declaration order, and the && fold stops at the first missing
        // field.
        const bool direct_ok = [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            return ([&] {
                if constexpr (FieldT<Is>::is_flatten) {
                    return true;
                } else {
                    if (seen[Is]) return true;
                    // An optional without a default flag is reset rather than reported missing,
                    // even if the default instance holds a value.
                    if constexpr (is_optional<MemberT<Is>>::value) {
                        if (!has_default<Is>()) {
                            member<Is>(out).reset();
                            return true;
                        }
                    }
                    if (has_default<Is>()) {
                        // A defaulted field is copied from the default_instance<T>() member, not
                        // value-initialized.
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
            // Flattened members decode from buffered Values, so they report into this decoder. Its
            // message is then passed on to the sink, whether that is a Reader or a ValueDecoder.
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
        // Entries are offered in the order their keys appeared. Keys matching none of this
        // record's fields stay untaken for later flattened members.
        for (PendingEntry& e : pending) {
            if (e.taken) continue;
            const int idx = find(e.key);
            if (idx < 0) continue;
            e.taken = true;
            // The same key given twice among the entries fails even though the first use was
            // taken.
            if (seen[static_cast<std::size_t>(idx)]) return d.fail_custom(msg::duplicate_field(e.key));
            if (!value_field(d, *e.value, out, idx)) return false;
            seen[static_cast<std::size_t>(idx)] = true;
        }
        // An entry that no flattened member takes causes no error here.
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

    // Whether a key spelled in the text as `name` between quotes can only be `name`.
    static constexpr bool plain_name(std::string_view name) {
        // Empty names are excluded, so an empty slot in kPlainKeys means the fast path is not
        // offered for that field.
        if (name.empty()) return false;
        for (const char c : name) {
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
        }
        return true;
    }
    // The fields' keys as the written form spells them, in declaration order; empty where a key
    // could be spelled otherwise (or the field is flattened), so that only the lookup finds it.
    static constexpr std::array<std::string_view, N> kPlainKeys =
        []<std::size_t... Is>(std::index_sequence<Is...>) {
        return std::array<std::string_view, N>{
            (plain_name(name_of<Is>()) ? name_of<Is>() : std::string_view{})...};
    }
    (std::make_index_sequence<N>{});

    static bool stream_map_body(Reader& r, T& out) {
        std::array<bool, N> seen{};
        bool first = true;
        [[maybe_unused]] std::conditional_t<Desc::has_flatten, HeldValues, NoHeldValues> held;
        // A written record has its fields' keys in declaration order: the key expected next is
        // compared as plain bytes first; anything else is read and looked up.
        std::size_t expected = 0;
        for (;;) {
            const int k = r.next_key(first);
            if (k < 0) return false;
            if (k == 0) break;
            std::string_view key;
            int idx;
            // With fields a, b and c and input {"a":1,"c":3}, "a" matches as bytes. try_key("b")
            // then fails, parse_key reads "c" and find gives 2, and expected becomes 3.
            if (expected < N && !kPlainKeys[expected].empty() && r.try_key(kPlainKeys[expected])) {
                key = kPlainKeys[expected];
                idx = static_cast<int>(expected);
            } else {
                if (!r.parse_key(key)) return false;
                idx = find(key);
            }
            if (idx >= 0) {
                // Resuming from the field after the one found keeps the fast path working after a
                // key out of order.
                expected = static_cast<std::size_t>(idx) + 1;
                // A field's key given twice is an error, not an overwrite.
                if (seen[static_cast<std::size_t>(idx)]) return r.fail_custom(msg::duplicate_field(key));
                if (!r.parse_object_colon()) return false;
                if (!stream_field(r, out, idx)) return false;
                seen[static_cast<std::size_t>(idx)] = true;
            } else if constexpr (Desc::has_flatten) {
                // Only keys a flattened member takes are buffered; the rest are checked as they would
                // be buffered but not built.
                if (!flat_takes(key)) {
                    // A key that no flattened member takes has its value checked but not built
                    // into a Value.
                    if (!r.parse_object_colon()) return false;
                    if (!check_value(r)) return false;
                    continue;
                }
                // Copied into owned storage, because the held entry must outlive this read.
                std::string held_key(key);
                if (!r.parse_object_colon()) return false;
                Value v;
                if (!read_value(r, v)) return false;
                held.values.emplace_back(std::move(held_key), std::move(v));
            } else {
                if (!r.parse_object_colon()) return false;
                // An unknown key is not an error: its value is either checked, when strict_skip is
                // set, or ignored.
                if (!(r.strict_skip() ? check_value(r) : r.ignore_value())) return false;
            }
        }
        if constexpr (Desc::has_flatten) {
            // pending is built only after the object closes, so its views and pointers into
            // held.values see no later reallocation.
            std::vector<PendingEntry> pending;
            pending.reserve(held.values.size());
            for (const auto& [hk, hv] : held.values)
                pending.push_back(PendingEntry{hk, &hv});
            return finish(r, out, seen, &pending);
        } else {
            return finish(r, out, seen, nullptr);
        }
    }

    // Reads fields by position. Once the array ends, each remaining field either takes its default
    // or fails with its index as the length found.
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
                        // With three fields and a default on the third, [1, 2] sets the first two
                        // and copies the third from default_instance<T>().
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
        // The positional form has no keys to offer flattened members, so such records accept only
        // objects.
        if (c == '[' && !Desc::has_flatten) {
            return stream_seq(r, expect, [&] { return stream_seq_body(r, out, expect_len); });
        }
        return r.peek_invalid_type(expect);
    }

    static bool value_map_body(ValueDecoder& d, const Object& o, T& out) {
        std::array<bool, N> seen{};
        [[maybe_unused]] std::vector<PendingEntry> pending;
        // Keys in the buffered form are looked up each time, with no declaration-order fast path.
        // Without flattened members, unknown keys are skipped.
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
        // pending is always passed; finish only reads it when the record has flattened members.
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
                    // consumed works as the cursor through the array, moving by one for each field
                    // read.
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
                    // A flattened member's fields are written inline into this same object, with
                    // no key of their own.
                    if constexpr (FieldT<Is>::is_flatten) {
                        RecordOps<MemberT<Is>, RecordGet<MemberT<Is>>>::encode_fields(w, member<Is>(v));
                    } else {
                        constexpr auto flags = std::get<Is>(desc.fields).flags;
                        if constexpr ((flags & kFieldSkipAbsent) != 0) {
                            // A field with the skip-absent flag is omitted when its optional holds
                            // nothing.
                            if (!member<Is>(v).has_value()) return;
                        }
                        if constexpr ((flags & kFieldSkipEmpty) != 0) {
                            // A field with the skip-empty flag is omitted when empty() is true.
                            if (member<Is>(v).empty()) return;
                        }
                        // Keys are written in declaration order, the order the decode's fast path
                        // tries first.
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
                     // A flattened member is shown under its field's name, with its own debug text
                     // as the value.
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
        // A record with no fields prints only its name. A record named Point with fields x = 1 and
        // y = 2 prints "Point { x: 1, y: 2 }", taking 1 and 2 as the ints' debug texts.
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
    // For a record named Foo with three fields, expect() gives "struct Foo" and expect_len() gives
    // "struct Foo with 3 elements". Both are built once and returned by reference.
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
        // Type errors name expect(), while an array that ends early reports expect_len().
        return detail::stream_seq(r, expect(), [&] {
            bool first = true;
            return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                return (Fixed::template stream_one<Is>(r, out, first, expect_len()) && ...);
            }
            (std::make_index_sequence<N>{});
        });
    }
    static bool decode(ValueDecoder& d, const Value& v, T& out) {
        // Checked here so a non-array reports "tuple struct X" instead of the length text that
        // Fixed::decode would use.
        if (v.as_array() == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), expect()));
        return Fixed::decode(d, v, out, expect_len());
    }
    static void encode(Writer& w, const T& v) { Fixed::encode(w, v); }
    static void debug(std::string& out, const T& v) {
        // The name is followed by the elements in parentheses; for example, a tuple record Pair of
        // 1 and 2 prints "Pair(1, 2)".
        out += desc.name;
        Fixed::debug(out, v, '(', ')');
    }
};

} // namespace quarvane::json

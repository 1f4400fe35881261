/*
 * Gives std::variant types their JSON codecs in two styles. In the externally tagged style each
 * alternative describes itself through json_variant(). AltOps, instantiated per alternative,
 * reads, writes and debug-prints its payload by shape: a unit alternative is the bare name string,
 * and every other shape is a one-key object keyed by the name. stream_enum or value_enum locates
 * the name and reports its index, with_alternative emplaces that alternative, and AltOps fills it.
 * In the untagged style no name is written, and decoding tries the alternatives in declaration
 * order until one succeeds, while a wrapper struct forwards to its variant member.
 */
#pragma once

// Codecs of std::variant enumerations: externally tagged (unit, newtype, tuple and struct
// alternatives) and untagged.

#include "core/base/json/codec_common.h"
#include "core/base/json/codec_containers.h"
#include "core/base/json/codec_enums.h"
#include "core/base/json/codec_records.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarvane::json {

// ---- std::variant enumerations ---------------------------------------------------------------------

namespace detail {

template <class V>
struct VariantTexts {
    // Prefixes the alternative's name with the enum's declared name when there is one: enum "Cmd"
    // and variant "Move" give "Cmd::Move", and an empty enum name gives just "Move".
    static std::string qualified(std::string_view variant) {
        const std::string_view e = EnumInfo<V>::name;
        return e.empty() ? std::string(variant) : std::string(e) + "::" + std::string(variant);
    }
};

template <class V, class Alt>
struct AltOps {
    static constexpr auto desc = Alt::json_variant();
    using Desc = std::remove_cvref_t<decltype(desc)>;

    // Function-local statics build each expectation text once per alternative type and hand out
    // references, so error paths do not rebuild the string.
    static const std::string& tuple_expect() {
        static const std::string s = "tuple variant " + VariantTexts<V>::qualified(desc.name);
        return s;
    }
    // The cached string holds whatever the first call passed. That is sound because an alternative
    // has one shape, so only its tuple or its struct branch calls this, always with the same
    // arguments. A two-element tuple alternative Move of Cmd gives "tuple variant Cmd::Move with 2
    // elements".
    static const std::string& with_len(std::string_view kind, std::size_t n) {
        static const std::string s = std::string(kind) + " variant " + VariantTexts<V>::qualified(desc.name) +
                                     " with " + std::to_string(n) + " elements";
        return s;
    }
    static const std::string& struct_expect() {
        static const std::string s = "struct variant " + VariantTexts<V>::qualified(desc.name);
        return s;
    }
    // Names the expected shape when a non-unit alternative arrived with no payload.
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
            // A newtype payload is the JSON of the alternative's single member, decoded in place
            // through the member pointer.
            return Codec<M>::decode(r, out.*(desc.member));
        } else if constexpr (Desc::shape == Shape::Tuple) {
            using Fixed = FixedSeq<Alt, Desc::size, TupleGet>;
            const std::string& len = with_len("tuple", Desc::size);
            // The tuple payload is read as a sequence. Each index's stream_one runs in order with
            // the shared first flag, and the && fold stops at the first element that fails.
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
            // A null payload means a non-unit alternative was named without any payload, which is
            // reported as an unexpected unit variant.
            if (payload == nullptr)
                return d.fail_custom(msg::invalid_type(Unexpected::unit_variant(), bare_expect()));
            if constexpr (Desc::shape == Shape::Newtype) {
                using M = std::remove_cvref_t<decltype(out.*(desc.member))>;
                return Codec<M>::decode(d, *payload, out.*(desc.member));
            } else if constexpr (Desc::shape == Shape::Tuple) {
                // A tuple payload must be an array before FixedSeq checks its length.
                if (payload->as_array() == nullptr) {
                    return d.fail_custom(msg::invalid_type(payload->unexpected(), "tuple variant"));
                }
                using Fixed = FixedSeq<Alt, Desc::size, TupleGet>;
                return Fixed::decode(d, *payload, out, with_len("tuple", Desc::size));
            } else {
                // A struct payload may be an array or an object; RecordOps maps either form to the
                // fields.
                if (payload->as_array() == nullptr && payload->as_object() == nullptr) {
                    return d.fail_custom(msg::invalid_type(payload->unexpected(), "struct variant"));
                }
                using Ops = RecordOps<Alt, StructVariantGet<Alt>>;
                return Ops::decode(d, *payload, out, struct_expect(), with_len("struct", Ops::N));
            }
        }
    }
    // Unit alternatives encode as the bare name string. All others become an object whose single
    // key is the name and whose value is the payload.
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
    // Debug prints Name for a unit, Name(x) for a newtype, and the name followed by FixedSeq's
    // parenthesised elements for a tuple. Struct alternatives go through RecordOps with the name
    // as header.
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
    // The || fold walks indices 0..N-1 and stops at the one equal to i. There it emplaces a fresh
    // default-constructed alternative and stores f's result in ok, and the ", true" keeps the fold
    // stopping even when f fails. If i matches no index, nothing is emplaced and false is returned
    // with no failure recorded.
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
    // Names in declaration order; the index the enum readers report is a position here and is used
    // directly as the variant index.
    static constexpr std::array<std::string_view, sizeof...(Alts)> names{Alts::json_variant().name...};
    static constexpr std::array<Shape, sizeof...(Alts)> shapes{decltype(Alts::json_variant())::shape...};

    static bool decode(Reader& r, V& out) {
        // from_object is false when the name came as a bare string, in which case no payload is
        // read.
        return detail::stream_enum(r, names, [&](int i, bool from_object) {
            if (!from_object) {
                // A bare name is accepted only for unit alternatives. A non-unit one is still
                // emplaced before the failure, so the alternative out holds changes even though
                // decoding fails.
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
        // A bare name reaches value_payload as a null payload, which is accepted only by unit
        // alternatives.
        return detail::value_enum(d, v, names, [&](int i, const Value* payload) {
            return detail::with_alternative(out, i, [&]<class Alt>(Alt& alt) {
                return detail::AltOps<V, Alt>::value_payload(d, payload, alt);
            });
        });
    }
    static void encode(Writer& w, const V& v) {
        // std::visit dispatches on the held alternative, so encoding needs no index lookup.
        std::visit([&]<class Alt>(const Alt& alt) { detail::AltOps<V, Alt>::encode(w, alt); }, v);
    }
    static void debug(std::string& out, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { detail::AltOps<V, Alt>::debug(out, alt); }, v);
    }
};

// Untagged choice: the chosen alternative's own form; read by trying the alternatives in order on
// the buffered value. A reader with strict skipping accepts from the text exactly what it would
// accept from the buffered value, so there the alternatives are tried straight from the text first,
// each from the same place, and the value is buffered only when none fits (for the error).
template <class... Alts>
requires(EnumInfo<std::variant<Alts...>>::untagged) struct Codec<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    // On the buffered route, the ValueDecoder's failure message is moved into the reader, so
    // callers see a single reader failure either way.
    static bool decode(Reader& r, V& out) {
        if (r.strict_skip()) {
            const Reader::Mark start = r.mark();
            if (decode_straight(r, start, out)) return true;
            // The rewind is needed because a failed attempt leaves the reader wherever that
            // alternative stopped.
            r.rewind(start);
        }
        Value v;
        if (!read_value(r, v)) return false;
        ValueDecoder d;
        if (decode(d, v, out)) return true;
        r.fail_custom(std::move(d.error.message));
        r.fix_position();
        return false;
    }
    // Attempts run with quiet set, and the previous setting is restored after the fold whether or
    // not anything matched. Each attempt rewinds to start and decodes into a default-constructed
    // alternative, which is moved into out only on success, so out keeps its old contents when all
    // attempts fail. The first success in declaration order wins and leaves the reader just after
    // it.
    static bool decode_straight(Reader& r, const Reader::Mark& start, V& out) {
        const bool was_quiet = r.set_quiet(true);
        const bool ok = [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            return ([&] {
                r.rewind(start);
                std::variant_alternative_t<Is, V> alt{};
                if (!Codec<std::variant_alternative_t<Is, V>>::decode(r, alt)) return false;
                out.template emplace<Is>(std::move(alt));
                return true;
            }() || ...);
        }
        (std::make_index_sequence<sizeof...(Alts)>{});
        r.set_quiet(was_quiet);
        return ok;
    }
    static bool decode(ValueDecoder& d, const Value& v, V& out) {
        // Each alternative gets its own throwaway ValueDecoder, so the failures of rejected
        // alternatives never reach d, and the fold stops at the first success. For
        // variant<std::int64_t, double>, a buffered 3 becomes the integer, while a 3.5 that as_u64
        // and as_i64 reject fails the integer codec and becomes the double.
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
        // When no alternative fits, only a general mismatch naming the enum is reported; the
        // individual alternatives' errors are dropped.
        return d.fail_custom(msg::untagged_mismatch(EnumInfo<V>::name));
    }
    static void encode(Writer& w, const V& v) {
        // Each alternative is written in its own form with no tag, so the JSON does not record
        // which alternative was held.
        std::visit([&]<class Alt>(const Alt& alt) { Codec<Alt>::encode(w, alt); }, v);
    }
    static void debug(std::string& out, const V& v) {
        std::visit([&]<class Alt>(const Alt& alt) { Codec<Alt>::debug(out, alt); }, v);
    }
};

// Wrapped variant: a struct whose JSON form is that of the one variant it holds.
template <DescribedWrapper W>
struct Codec<W> {
    // The wrapper's JSON is exactly that of its variant member: every operation forwards through
    // desc.member, so the variant type's tagging rules apply unchanged.
    static constexpr auto desc = W::json_wrapped();
    using V = typename decltype(desc)::Variant;
    static bool decode(Reader& r, W& out) { return Codec<V>::decode(r, out.*(desc.member)); }
    static bool decode(ValueDecoder& d, const Value& v, W& out) {
        return Codec<V>::decode(d, v, out.*(desc.member));
    }
    static void encode(Writer& w, const W& v) { Codec<V>::encode(w, v.*(desc.member)); }
    static void debug(std::string& out, const W& v) { Codec<V>::debug(out, v.*(desc.member)); }
};

} // namespace quarvane::json

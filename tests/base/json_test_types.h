/*
 * Declares small records and variants whose json_record or json_variant hooks tell the codec each
 * type's name and layout. Plain records are written as objects. Variants with a payload take the
 * newtype, tuple or struct form, and field-less ones are unit variants. The std::variant aliases
 * nest these into client-bound and server-bound message trees, where MetaS and MetaC both carry
 * the tag "Meta" but hold different inner variants. TagReport nests itself through an ordered map
 * and marks fields to leave out when absent or empty. The EnumInfo specialisation at the end gives
 * MetaToClient its name and keeps it externally tagged.
 */
#pragma once

// Records that exist only to exercise the codec: message shapes the wire protocol will use, a profiling
// report and float members. The real records (definitions, saves) are tested where they live.

#include "core/base/json/json.h"
#include "core/base/tile_pos.h"
#include "core/base/transit_mode.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quarvane::testing {

namespace json = quarvane::json;

// Messages.
struct UserDisplayInfo {
    std::string name_on_platform;
    std::string platform;
    std::optional<std::string> icon_url;
    // The field list fixes both the object keys and their written order; the writer test expects
    // an empty icon_url to be written as null rather than left out.
    static constexpr auto json_record() {
        using U = UserDisplayInfo;
        return json::record<U>("UserDisplayInfo", json::field("name_on_platform", &U::name_on_platform),
                               json::field("platform", &U::platform), json::field("icon_url", &U::icon_url));
    }
};

struct PlayerJoined {
    Uuid id;
    UserDisplayInfo info;
    static constexpr auto json_variant() {
        // The tuple form puts the members in a two-element array under the tag, id first, giving
        // {"PlayerJoined":[id,info]}.
        return json::tuple_variant("PlayerJoined", &PlayerJoined::id, &PlayerJoined::info);
    }
};
struct PlayerLeft {
    Uuid id;
    static constexpr auto json_variant() { return json::newtype_variant("PlayerLeft", &PlayerLeft::id); }
};
struct ChatMsg {
    std::string text;
    static constexpr auto json_variant() { return json::newtype_variant("ChatMsg", &ChatMsg::text); }
};
using MetaToClient = std::variant<PlayerJoined, PlayerLeft, ChatMsg>;
using MetaToServer = std::variant<ChatMsg>;

struct SetTimeScale {
    // A u8, so the typed test expects 256 and -1 to be refused with "expected u8" rather than
    // wrapped.
    std::uint8_t scale = 0;
    static constexpr auto json_variant() {
        return json::newtype_variant("SetTimeScale", &SetTimeScale::scale);
    }
};
struct DeductCash {
    std::int64_t amount = 0;
    static constexpr auto json_variant() { return json::newtype_variant("DeductCash", &DeductCash::amount); }
};
struct PlaceZone {
    TilePos tile;
    ZoneType zone = ZoneType::Residential;
    static constexpr auto json_variant() {
        // The struct form is written as an object of named fields under the tag; the typed test
        // also accepts the fields in another order.
        return json::struct_variant<PlaceZone>("PlaceZone", json::field("tile", &PlaceZone::tile),
                                               json::field("zone", &PlaceZone::zone));
    }
};
struct FreezeAbandons {
    // A unit variant is written as the bare string "FreezeAbandons"; the typed test also accepts
    // the tag with a null payload.
    static constexpr auto json_variant() { return json::unit_variant<FreezeAbandons>("FreezeAbandons"); }
};
using ControlEventMsg = std::variant<SetTimeScale, DeductCash, PlaceZone, FreezeAbandons>;

struct KeepAlivePulse {
    static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
};
struct Control {
    ControlEventMsg msg;
    static constexpr auto json_variant() { return json::newtype_variant("Control", &Control::msg); }
};
// Tagged "Meta" like MetaC; only the enclosing variant decides which of the two inner variants is
// read.
struct MetaS {
    MetaToServer msg;
    static constexpr auto json_variant() { return json::newtype_variant("Meta", &MetaS::msg); }
};
using GameMsgToServer = std::variant<KeepAlivePulse, Control, MetaS>;

struct MetaC {
    MetaToClient msg;
    static constexpr auto json_variant() { return json::newtype_variant("Meta", &MetaC::msg); }
};
using GameMsgToClient = std::variant<KeepAlivePulse, MetaC>;

// Profiling report (pretty form, fields left out when absent).
struct TagReport {
    double total_seconds = 0.0;
    std::uint64_t total_count = 0;
    std::optional<double> percent_seconds_of_outer;
    json::OrderedMap<TagReport> tags;
    // percent_seconds_of_outer is left out only when it holds no value, and tags only when it has
    // no entries; the pretty-output test relies on both rules.
    static constexpr auto json_record() {
        using T = TagReport;
        return json::record<T>(
            "TagReport", json::field("total_seconds", &T::total_seconds),
            json::field("total_count", &T::total_count),
            json::field("percent_seconds_of_outer", &T::percent_seconds_of_outer).skip_if_absent(),
            json::field("tags", &T::tags).skip_if_empty());
    }
};

struct Floats {
    float f32 = 0.0f;
    double f64 = 0.0;
    static constexpr auto json_record() {
        return json::record<Floats>("Floats", json::field("f32", &Floats::f32),
                                    json::field("f64", &Floats::f64));
    }
};

} // namespace quarvane::testing

// The name appears in error texts such as "tuple variant MetaToClient::PlayerJoined". untagged =
// false keeps the variant tag as the object key or bare string.
template <>
struct quarvane::json::EnumInfo<quarvane::testing::MetaToClient> {
    static constexpr std::string_view name = "MetaToClient";
    static constexpr bool untagged = false;
};

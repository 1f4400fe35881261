#pragma once

// Small records for the codec tests, shaped like the definitions and messages that use the codec.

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

struct ImpactDef {
    std::uint64_t radius = 0;
    std::uint64_t strength = 0;
    static constexpr auto json_record() {
        return json::record<ImpactDef>("ImpactDef", json::field("radius", &ImpactDef::radius),
                                       json::field("strength", &ImpactDef::strength));
    }
};

struct RequirementsDef {
    std::optional<std::int32_t> max_pollution;
    std::optional<std::int32_t> min_fire_safety;
    std::optional<std::int32_t> min_healthcare;
    std::optional<std::int32_t> min_crime_safety;
    std::optional<std::int32_t> min_education;
    static constexpr auto json_record() {
        using R = RequirementsDef;
        return json::record<R>("RequirementsDef", json::field("max-pollution", &R::max_pollution),
                               json::field("min-fire-safety", &R::min_fire_safety),
                               json::field("min-healthcare", &R::min_healthcare),
                               json::field("min-crime-safety", &R::min_crime_safety),
                               json::field("min-education", &R::min_education));
    }
};

struct PuzzleBiases {
    std::uint8_t t = 0;
    std::uint8_t elbow = 0;
    std::uint8_t hard_elbow = 0;
    std::uint8_t end = 0;
    std::uint8_t straight = 0;
    static constexpr auto json_record() {
        using P = PuzzleBiases;
        return json::record<P>("PuzzleBiases", json::field("t", &P::t), json::field("elbow", &P::elbow),
                               json::field("hard_elbow", &P::hard_elbow), json::field("end", &P::end),
                               json::field("straight", &P::straight))
            .defaulted();
    }
};

struct MarketMinCapDef {
    std::uint64_t min = 0;
    std::uint64_t cap = 0;
    static constexpr auto json_record() {
        return json::record<MarketMinCapDef>("MarketMinCapDef", json::field("min", &MarketMinCapDef::min),
                                             json::field("cap", &MarketMinCapDef::cap));
    }
};

struct MarketsDef {
    std::map<std::string, MarketMinCapDef> demands;
    std::map<std::string, MarketMinCapDef> provides;
    static constexpr auto json_record() {
        return json::record<MarketsDef>("MarketsDef",
                                        json::field("demands", &MarketsDef::demands).defaulted(),
                                        json::field("provides", &MarketsDef::provides).defaulted());
    }
};

struct UtilsDef {
    std::map<UtilId, std::uint64_t> util_provide;
    std::map<UtilId, std::uint64_t> util_consume;
    static constexpr auto json_record() {
        return json::record<UtilsDef>("UtilsDef",
                                      json::field("util-provide", &UtilsDef::util_provide).defaulted(),
                                      json::field("util-consume", &UtilsDef::util_consume).defaulted());
    }
};

struct ToolMenuNone {
    static constexpr auto json_variant() { return json::unit_variant<ToolMenuNone>("None"); }
};
struct RoadTransit {
    std::uint64_t place = 0;
    static constexpr auto json_variant() { return json::newtype_variant("RoadTransit", &RoadTransit::place); }
};
struct SubwayTransit {
    std::uint64_t place = 0;
    static constexpr auto json_variant() {
        return json::newtype_variant("SubwayTransit", &SubwayTransit::place);
    }
};
using ToolMenu = std::variant<ToolMenuNone, RoadTransit, SubwayTransit>;

struct TransitLotThru {
    std::vector<TransitMode> modes;
    std::vector<std::string> connectivity;
    double speed_mul = 0.0;
    std::optional<std::uint32_t> each_tile_limit;
    static constexpr auto json_record() {
        using T = TransitLotThru;
        return json::record<T>(
            "TransitLotThru", json::field("modes", &T::modes), json::field("connectivity", &T::connectivity),
            json::field("speed_mul", &T::speed_mul), json::field("each_tile_limit", &T::each_tile_limit));
    }
};

struct TransitLotTransfer {
    std::array<TransitMode, 2> modes{};
    std::vector<std::string> points;
    std::optional<std::uint32_t> each_tile_limit;
    static constexpr auto json_record() {
        using T = TransitLotTransfer;
        return json::record<T>("TransitLotTransfer", json::field("modes", &T::modes),
                               json::field("points", &T::points),
                               json::field("each_tile_limit", &T::each_tile_limit));
    }
};

struct TransitLotDef {
    std::vector<TransitLotThru> thru;
    std::vector<TransitLotTransfer> transfers;
    static constexpr auto json_record() {
        return json::record<TransitLotDef>("TransitLotDef", json::field("thru", &TransitLotDef::thru),
                                           json::field("transfers", &TransitLotDef::transfers));
    }
};

struct BldgDef {
    std::array<std::uint8_t, 2> footprint{};
    std::optional<std::string> friendly_name;
    std::optional<ZoneType> zone;
    std::uint64_t construct_time = 0;
    RequirementsDef requirements;
    std::uint64_t cost_to_build = 0;
    std::map<std::string, std::uint8_t> terrain_chances;
    std::optional<ImpactDef> pollution;
    PuzzleBiases puzzle_biases;
    std::uint8_t ui_rotation = 0;
    ToolMenu tool_menu;
    TransitLotDef transit;
    MarketsDef markets;
    UtilsDef utils;
    static constexpr auto json_record() {
        using B = BldgDef;
        return json::record<B>("BldgDef", json::field("footprint", &B::footprint),
                               json::field("friendly-name", &B::friendly_name), json::field("zone", &B::zone),
                               json::field("construct-time", &B::construct_time).defaulted(),
                               json::field("requirements", &B::requirements).defaulted(),
                               json::field("cost-to-build", &B::cost_to_build).defaulted(),
                               json::field("terrain-chances", &B::terrain_chances).defaulted(),
                               json::field("pollution", &B::pollution),
                               json::field("puzzle-biases", &B::puzzle_biases).defaulted(),
                               json::field("ui-rotation", &B::ui_rotation).defaulted(),
                               json::field("tool-menu", &B::tool_menu).defaulted(),
                               json::field("transit", &B::transit), json::flatten("markets", &B::markets),
                               json::flatten("utils", &B::utils));
    }
};

// Messages.
struct UserDisplayInfo {
    std::string name_on_platform;
    std::string platform;
    std::optional<std::string> icon_url;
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
        return json::struct_variant<PlaceZone>("PlaceZone", json::field("tile", &PlaceZone::tile),
                                               json::field("zone", &PlaceZone::zone));
    }
};
struct FreezeAbandons {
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

// Saves.
struct CameraInfo {
    std::uint8_t rotation = 0;
    double center_x_real = 0.0;
    double center_y_real = 0.0;
    static constexpr auto json_record() {
        using C = CameraInfo;
        return json::record<C>("CameraInfo", json::field("rotation", &C::rotation),
                               json::field("center_x_real", &C::center_x_real),
                               json::field("center_y_real", &C::center_y_real));
    }
};

struct NoRotation {
    TilePos tile;
    std::string name;
    static constexpr auto json_record() {
        return json::tuple_record("NoRotation", &NoRotation::tile, &NoRotation::name);
    }
};
struct WithRotation {
    TilePos tile;
    std::uint8_t rotation = 0;
    std::string name;
    static constexpr auto json_record() {
        return json::tuple_record("WithRotation", &WithRotation::tile, &WithRotation::rotation,
                                  &WithRotation::name);
    }
};
using SaveBuildingEntry = std::variant<NoRotation, WithRotation>;

struct FrontData {
    std::vector<std::pair<TilePos, ZoneType>> zones;
    std::vector<SaveBuildingEntry> player_placed_buildings;
    std::map<UtilId, std::unordered_set<TilePos>> conduits;
    std::vector<TilePos> subway_tiles;
    std::int64_t treasury_balance = 0;
    std::vector<std::uint8_t> seed;
    std::optional<std::unordered_map<TilePos, std::uint32_t>> traffic;
    static constexpr auto json_record() {
        using F = FrontData;
        return json::record<F>(
            "FrontData", json::field("zones", &F::zones),
            json::field("player_placed_buildings", &F::player_placed_buildings),
            json::field("conduits", &F::conduits), json::field("subway_tiles", &F::subway_tiles).defaulted(),
            json::field("treasury_balance", &F::treasury_balance), json::field("seed", &F::seed),
            json::field("traffic", &F::traffic).defaulted());
    }
};

// Profiling report (pretty form, fields left out when absent).
struct TagReport {
    double total_seconds = 0.0;
    std::uint64_t total_count = 0;
    std::optional<double> percent_seconds_of_outer;
    json::OrderedMap<TagReport> tags;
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

template <>
struct quarvane::json::EnumInfo<quarvane::testing::MetaToClient> {
    static constexpr std::string_view name = "MetaToClient";
    static constexpr bool untagged = false;
};

template <>
struct quarvane::json::EnumInfo<quarvane::testing::SaveBuildingEntry> {
    static constexpr std::string_view name = "SaveBuildingEntry";
    static constexpr bool untagged = true;
};

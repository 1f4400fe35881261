#pragma once

#include "core/base/json/describe.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"
#include "core/protos/transit_lot_def.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarvane {

// What a building emits on one influence layer.
struct ImpactDef {
    std::uint64_t radius = 0;
    std::uint64_t strength = 0;

    bool operator==(const ImpactDef&) const = default;

    static constexpr auto json_record() {
        return json::record<ImpactDef>("ImpactDef", json::field("radius", &ImpactDef::radius),
                                       json::field("strength", &ImpactDef::strength));
    }
};

// Influence limits a building's tile must meet: an upper limit on pollution, lower limits on the rest.
struct RequirementsDef {
    std::optional<std::int32_t> max_pollution;
    std::optional<std::int32_t> min_fire_safety;
    std::optional<std::int32_t> min_healthcare;
    std::optional<std::int32_t> min_crime_safety;
    std::optional<std::int32_t> min_education;

    bool operator==(const RequirementsDef&) const = default;

    static constexpr auto json_record() {
        return json::record<RequirementsDef>(
            "RequirementsDef", json::field("max-pollution", &RequirementsDef::max_pollution),
            json::field("min-fire-safety", &RequirementsDef::min_fire_safety),
            json::field("min-healthcare", &RequirementsDef::min_healthcare),
            json::field("min-crime-safety", &RequirementsDef::min_crime_safety),
            json::field("min-education", &RequirementsDef::min_education));
    }
};

// One weight per network-piece shape.
struct PuzzleBiases {
    std::uint8_t t = 0;
    std::uint8_t elbow = 0;
    std::uint8_t hard_elbow = 0;
    std::uint8_t end = 0;
    std::uint8_t straight = 0;

    bool operator==(const PuzzleBiases&) const = default;

    static constexpr auto json_record() {
        return json::record<PuzzleBiases>("PuzzleBiases", json::field("t", &PuzzleBiases::t),
                                          json::field("elbow", &PuzzleBiases::elbow),
                                          json::field("hard_elbow", &PuzzleBiases::hard_elbow),
                                          json::field("end", &PuzzleBiases::end),
                                          json::field("straight", &PuzzleBiases::straight))
            .defaulted();
    }
};

struct MarketMinCapDef {
    std::uint64_t min = 0;
    std::uint64_t cap = 0;

    bool operator==(const MarketMinCapDef&) const = default;

    static constexpr auto json_record() {
        return json::record<MarketMinCapDef>("MarketMinCapDef", json::field("min", &MarketMinCapDef::min),
                                             json::field("cap", &MarketMinCapDef::cap));
    }
};

// Market demands and supplies by market name; its keys stand directly in the building object.
struct MarketsDef {
    std::map<std::string, MarketMinCapDef> demands;
    std::map<std::string, MarketMinCapDef> provides;

    bool operator==(const MarketsDef&) const = default;

    static constexpr auto json_record() {
        return json::record<MarketsDef>("MarketsDef",
                                        json::field("demands", &MarketsDef::demands).defaulted(),
                                        json::field("provides", &MarketsDef::provides).defaulted());
    }
};

// Utility amounts supplied and used; its keys stand directly in the building object.
struct UtilsDef {
    std::map<UtilId, std::uint64_t> util_provide;
    std::map<UtilId, std::uint64_t> util_consume;

    bool operator==(const UtilsDef&) const = default;

    static constexpr auto json_record() {
        return json::record<UtilsDef>("UtilsDef",
                                      json::field("util-provide", &UtilsDef::util_provide).defaulted(),
                                      json::field("util-consume", &UtilsDef::util_consume).defaulted());
    }
};

// Which transit tool menu lists a building, and at which place (lower first).
namespace tool_menu {
struct None {
    bool operator==(const None&) const = default;
    static constexpr auto json_variant() { return json::unit_variant<None>("None"); }
};
struct RoadTransit {
    std::uint64_t place = 0;
    bool operator==(const RoadTransit&) const = default;
    static constexpr auto json_variant() { return json::newtype_variant("RoadTransit", &RoadTransit::place); }
};
struct SubwayTransit {
    std::uint64_t place = 0;
    bool operator==(const SubwayTransit&) const = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("SubwayTransit", &SubwayTransit::place);
    }
};
} // namespace tool_menu
using ToolMenu = std::variant<tool_menu::None, tool_menu::RoadTransit, tool_menu::SubwayTransit>;

// One building definition as read from a *.bldg.json file.
struct BldgDef {
    Footprint footprint{};
    std::optional<std::string> friendly_name;
    std::optional<ZoneType> zone;
    std::uint64_t construct_time = 0;
    RequirementsDef requirements;
    std::uint64_t cost_to_build = 0;
    std::uint64_t monthly_expense = 0;
    std::map<std::string, std::uint8_t> terrain_chances;
    std::optional<ImpactDef> pollution;
    std::optional<ImpactDef> fire_safety;
    std::optional<ImpactDef> healthcare;
    std::optional<ImpactDef> crime_safety;
    std::optional<ImpactDef> education;
    PuzzleBiases puzzle_biases;
    std::uint8_t ui_rotation = 0;
    ToolMenu tool_menu = tool_menu::None{};
    TransitLotDef transit;
    MarketsDef markets;
    UtilsDef utils;

    bool operator==(const BldgDef&) const = default;

    static constexpr auto json_record() {
        return json::record<BldgDef>(
            "BldgDef", json::field("footprint", &BldgDef::footprint),
            json::field("friendly-name", &BldgDef::friendly_name), json::field("zone", &BldgDef::zone),
            json::field("construct-time", &BldgDef::construct_time).defaulted(),
            json::field("requirements", &BldgDef::requirements).defaulted(),
            json::field("cost-to-build", &BldgDef::cost_to_build).defaulted(),
            json::field("monthly-expense", &BldgDef::monthly_expense).defaulted(),
            json::field("terrain-chances", &BldgDef::terrain_chances).defaulted(),
            json::field("pollution", &BldgDef::pollution), json::field("fire-safety", &BldgDef::fire_safety),
            json::field("healthcare", &BldgDef::healthcare),
            json::field("crime-safety", &BldgDef::crime_safety),
            json::field("education", &BldgDef::education),
            json::field("puzzle-biases", &BldgDef::puzzle_biases).defaulted(),
            json::field("ui-rotation", &BldgDef::ui_rotation).defaulted(),
            json::field("tool-menu", &BldgDef::tool_menu).defaulted(),
            json::field("transit", &BldgDef::transit), json::flatten("markets", &BldgDef::markets),
            json::flatten("utils", &BldgDef::utils));
    }
};

// Decodes the whole text of one definition file. The error is the decoder's message with
// " at line L column C".
std::expected<BldgDef, std::string> decode_bldg_def(std::string_view text);

// Checks a decoded definition for what the simulation cannot use soundly: a footprint that is not
// square, a transit grid of the wrong shape, values that would wrap when converted (influence radius or
// strength beyond the signed 32-bit range, an abandonment time or doubled tile limit that overflows),
// and a car layer whose tile limit is 0. Returns the cause for the file's load error.
std::optional<std::string> bldg_def_fault(const BldgDef& def);

} // namespace quarvane

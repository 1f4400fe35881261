#pragma once

#include "core/protos/kernel_shim.h"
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
};

// Influence limits a building's tile must meet: an upper limit on pollution, lower limits on the rest.
struct RequirementsDef {
    std::optional<std::int32_t> max_pollution;
    std::optional<std::int32_t> min_fire_safety;
    std::optional<std::int32_t> min_healthcare;
    std::optional<std::int32_t> min_crime_safety;
    std::optional<std::int32_t> min_education;

    bool operator==(const RequirementsDef&) const = default;
};

// One weight per network-piece shape.
struct PuzzleBiases {
    std::uint8_t t = 0;
    std::uint8_t elbow = 0;
    std::uint8_t hard_elbow = 0;
    std::uint8_t end = 0;
    std::uint8_t straight = 0;

    bool operator==(const PuzzleBiases&) const = default;
};

struct MarketMinCapDef {
    std::uint64_t min = 0;
    std::uint64_t cap = 0;

    bool operator==(const MarketMinCapDef&) const = default;
};

// Market demands and supplies by market name; its keys stand directly in the building object.
struct MarketsDef {
    std::map<std::string, MarketMinCapDef> demands;
    std::map<std::string, MarketMinCapDef> provides;

    bool operator==(const MarketsDef&) const = default;
};

// Utility amounts supplied and used; its keys stand directly in the building object.
struct UtilsDef {
    std::map<UtilId, std::uint64_t> util_provide;
    std::map<UtilId, std::uint64_t> util_consume;

    bool operator==(const UtilsDef&) const = default;
};

// Which transit tool menu lists a building, and at which place (lower first).
namespace tool_menu {
struct None {
    bool operator==(const None&) const = default;
};
struct RoadTransit {
    std::uint64_t place = 0;
    bool operator==(const RoadTransit&) const = default;
};
struct SubwayTransit {
    std::uint64_t place = 0;
    bool operator==(const SubwayTransit&) const = default;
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

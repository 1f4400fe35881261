#pragma once

#include "core/protos/bldg_def.h"
#include "core/protos/markets.h"
#include "core/protos/transit_lot_proto.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace quarvane {

// A building's demand and supply in one market; all zero for markets it does not trade in.
struct OneMarketReqs {
    std::uint64_t demanding_min = 0;
    std::uint64_t demanding_cap = 0;
    std::uint64_t supplying_min = 0;
    std::uint64_t supplying_cap = 0;

    bool operator==(const OneMarketReqs&) const = default;
};

struct AllMarketsReqs {
    PerMarket<OneMarketReqs> by_market;
    std::uint64_t property_tax = 0;
    // Some demand or supply has a cap other than 0.
    bool any_influences = false;
    // The footprint's width.
    std::uint64_t width = 0;

    bool operator==(const AllMarketsReqs&) const = default;
};

// What a building emits on one influence layer.
struct AoeImpact {
    std::uint64_t footprint_width = 0;
    std::int32_t radius = 0;
    std::int32_t intensity = 0;

    bool operator==(const AoeImpact&) const = default;
};

// The influence limits a building's tile must meet; absent limits are the extreme values.
struct AoeReqs {
    std::int32_t max_pollution = INT32_MAX;
    std::int32_t min_fire_safety = INT32_MIN;
    std::int32_t min_healthcare = INT32_MIN;
    std::int32_t min_crime_safety = INT32_MIN;
    std::int32_t min_education = INT32_MIN;

    bool operator==(const AoeReqs&) const = default;
};

using AllMarketsReqsRef = std::shared_ptr<const AllMarketsReqs>;

// The runtime form of one building definition, shared read-only.
struct BldgProto {
    // Position in the prototype set's list; valid only inside that set.
    std::uint64_t id = 0;
    // Prototype directory, "/", prototype name, without the final ".json".
    std::string full_bldg_path;
    // Path of the definition file relative to the prototype directory, e.g. "roads/road.x.bldg.json".
    std::string name;
    AllMarketsReqsRef econ_proto;
    // Also holds the footprint.
    TransitLotProtoRef transit_proto;
    std::optional<ZoneType> zone;
    std::unordered_map<std::string, std::uint8_t> terrain_chances;
    // Game ticks from placement to completion.
    std::uint64_t construct_time = 0;
    // Game ticks from the start of abandonment until its timer falls due.
    std::uint64_t abandon_time = 0;
    std::optional<AoeImpact> pollution;
    std::optional<AoeImpact> fire_safety;
    std::optional<AoeImpact> healthcare;
    std::optional<AoeImpact> crime_safety;
    std::optional<AoeImpact> education;
    AoeReqs aoe_reqs;
    std::uint64_t cost_to_build = 0;
    std::uint64_t monthly_expense = 0;
    UtilsDef util;
    std::uint8_t ui_rotation = 0;
    PuzzleBiases puzzle_biases;
    // The definition's friendly-name, else the prototype name.
    std::string friendly_name;
    ToolMenu tool_menu = tool_menu::None{};

    const Footprint& footprint() const { return transit_proto->footprint; }
};

using BldgProtoRef = std::shared_ptr<const BldgProto>;

// Converts one decoded definition. A market the manifest lacks, or a minimum above its cap, is a
// broken invariant (thrown) with the message naming the prototype. A property tax that does not fit
// in 64 bits is returned as an error: the loader reports it as that file's load error.
std::expected<BldgProto, std::string> bldg_proto_from_def(const BldgDef& def, std::string full_bldg_path,
                                                          std::string name, std::uint64_t id,
                                                          const MarketNames& markets);

// The building's transit lot, from its footprint, friendly name and lot definition.
TransitLotProto transit_lot_proto_from_def(const BldgDef& def);

} // namespace quarvane

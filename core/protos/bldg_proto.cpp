/*
 * Turns a decoded building definition into its shared, read-only runtime prototype. Market entries
 * are mapped to manifest indices and summed into a property tax. Influence layers are narrowed to
 * 32 bits, and requirements are filled over their extreme defaults. The abandonment time is five
 * times the construction time. Tax or abandonment overflow comes back as an error string; an
 * unknown market or a minimum above its cap goes through broken_invariant.
 */
#include "core/protos/bldg_proto.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

namespace quarvane {
namespace {

// Each impact carries the footprint width along with its radius and intensity.
std::optional<AoeImpact> to_impact(const std::optional<ImpactDef>& def, std::uint64_t width) {
    if (!def) return std::nullopt;
    // Low 32 bits; definitions beyond the signed range are refused by bldg_def_fault before this.
    return AoeImpact{.footprint_width = width,
                     .radius = static_cast<std::int32_t>(static_cast<std::uint32_t>(def->radius)),
                     .intensity = static_cast<std::int32_t>(static_cast<std::uint32_t>(def->strength))};
}

// A limit the definition omits keeps the AoeReqs default, e.g. no max-pollution leaves INT32_MAX.
AoeReqs to_reqs(const RequirementsDef& def) {
    AoeReqs reqs;
    if (def.max_pollution) reqs.max_pollution = *def.max_pollution;
    if (def.min_fire_safety) reqs.min_fire_safety = *def.min_fire_safety;
    if (def.min_healthcare) reqs.min_healthcare = *def.min_healthcare;
    if (def.min_crime_safety) reqs.min_crime_safety = *def.min_crime_safety;
    if (def.min_education) reqs.min_education = *def.min_education;
    return reqs;
}

// Fills one side of the market requirements; sets overflow when the property tax does not fit.
void fill_side(const std::map<std::string, MarketMinCapDef>& entries, bool demanding, const std::string& name,
               const MarketNames& markets, AllMarketsReqs& reqs, bool& overflow) {
    // std::map iterates in market-name order, and each market appears at most once per side.
    for (const auto& [market, mc] : entries) {
        const auto index = markets.index_of(market);
        if (!index) {
            broken_invariant(fmt::format("Building '{}' {} market '{}' which is not in manifest.", name,
                                         demanding ? "demands" : "supplies", market));
        }
        // The entry is written before the min/cap check, but a broken invariant abandons the whole
        // conversion.
        auto& entry = reqs.by_market.by_market[*index];
        (demanding ? entry.demanding_min : entry.supplying_min) = mc.min;
        (demanding ? entry.demanding_cap : entry.supplying_cap) = mc.cap;
        if (mc.min > mc.cap) {
            broken_invariant(
                fmt::format("invalid {} entry in '{}'", demanding ? "demanding" : "supplying", name));
        }
        // The tax part is min times the manifest's value for the market, e.g. min 3 at value 10
        // adds 30. On overflow the loop keeps going, so later entries are still checked against
        // the manifest and their caps.
        std::uint64_t tax_part = 0;
        if (__builtin_mul_overflow(mc.min, std::uint64_t{markets.value(*index)}, &tax_part) ||
            __builtin_add_overflow(reqs.property_tax, tax_part, &reqs.property_tax)) {
            overflow = true;
        }
        // Any non-zero cap on either side sets the flag.
        if (mc.cap != 0) reqs.any_influences = true;
    }
}

} // namespace

TransitLotProto transit_lot_proto_from_def(const BldgDef& def) {
    return transit_lot_proto_from_def(def.footprint, def.friendly_name, def.transit);
}

std::expected<BldgProto, std::string> bldg_proto_from_def(const BldgDef& def, std::string full_bldg_path,
                                                          std::string name, std::uint64_t id,
                                                          const MarketNames& markets) {
    // The first side is used; bldg_def_fault refuses footprints that are not square.
    const std::uint64_t width = def.footprint[0];
    AllMarketsReqs reqs;
    // Sized to the manifest, so every index from index_of addresses an entry, and markets the
    // building does not trade in stay zero.
    reqs.by_market.by_market.resize(markets.len());
    // Every market entry is checked before the transit lot is converted.
    bool overflow = false;
    fill_side(def.markets.demands, true, name, markets, reqs, overflow);
    fill_side(def.markets.provides, false, name, markets, reqs, overflow);
    if (overflow)
        return std::unexpected(std::string("property tax overflows 64 bits with the values of markets.json"));
    reqs.width = width;

    std::uint64_t abandon_time = 0;
    // For example, construct-time 100 gives abandon_time 500. The check is repeated here so this
    // function refuses an overflow on its own.
    if (__builtin_mul_overflow(def.construct_time, std::uint64_t{5}, &abandon_time)) {
        return std::unexpected(fmt::format("construct-time {} is too large: its abandonment time overflows",
                                           def.construct_time));
    }

    BldgProto proto;
    proto.id = id;
    proto.full_bldg_path = std::move(full_bldg_path);
    proto.econ_proto = std::make_shared<const AllMarketsReqs>(std::move(reqs));
    proto.transit_proto = std::make_shared<const TransitLotProto>(transit_lot_proto_from_def(def));
    proto.zone = def.zone;
    // Copied into an unordered map; the definition's key order is not kept.
    proto.terrain_chances.insert(def.terrain_chances.begin(), def.terrain_chances.end());
    proto.construct_time = def.construct_time;
    proto.abandon_time = abandon_time;
    proto.pollution = to_impact(def.pollution, width);
    proto.fire_safety = to_impact(def.fire_safety, width);
    proto.healthcare = to_impact(def.healthcare, width);
    proto.crime_safety = to_impact(def.crime_safety, width);
    proto.education = to_impact(def.education, width);
    proto.aoe_reqs = to_reqs(def.requirements);
    proto.cost_to_build = def.cost_to_build;
    proto.monthly_expense = def.monthly_expense;
    proto.util = def.utils;
    proto.ui_rotation = def.ui_rotation;
    proto.puzzle_biases = def.puzzle_biases;
    proto.friendly_name = def.friendly_name ? *def.friendly_name : name;
    proto.tool_menu = def.tool_menu;
    // name moves last: fill_side and the friendly-name fallback above still read it.
    proto.name = std::move(name);
    return proto;
}

} // namespace quarvane

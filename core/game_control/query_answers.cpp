/*
 * Turns the simulation's optional reports into the fixed-layout records the flat interface passes
 * by value. The static_asserts pin each record's size, alignment and key field offsets, so
 * reordering or retyping a field fails to compile. An absent report gives a zeroed record. Utility
 * figures are cut to their low 32 bits. Market figures are picked from the report's lines by
 * market name.
 */
#include "core/game_control/query_answers.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace quarvane::game_control {

// The records cross the flat interface by value: their layout is part of it.
static_assert(std::is_standard_layout_v<UtilInfoAnswer> && std::is_trivially_copyable_v<UtilInfoAnswer>);
// Twelve 32-bit fields: a provider pair for each of water, sewer and power, then a consumer pair
// for each, in that order.
static_assert(sizeof(UtilInfoAnswer) == 12 * 4 && alignof(UtilInfoAnswer) == 4);
// The fifth pair slot (index 5) is power's total capacity, so the provider block ends before
// offset 24.
static_assert(offsetof(UtilInfoAnswer, power_provider_total_capacity) == 5 * 4);
static_assert(offsetof(UtilInfoAnswer, water_consumer_requirement) == 6 * 4);
// The last field, index 11, is power's receiving.
static_assert(offsetof(UtilInfoAnswer, power_consumer_receiving) == 11 * 4);

static_assert(std::is_standard_layout_v<TrafficInfoAnswer> &&
              std::is_trivially_copyable_v<TrafficInfoAnswer>);
// Nine 32-bit fields: road usage percent first, then the bus, truck and car pairs, foot traffic
// and pushcart traffic.
static_assert(sizeof(TrafficInfoAnswer) == 9 * 4 && alignof(TrafficInfoAnswer) == 4);
static_assert(offsetof(TrafficInfoAnswer, bus_usage) == 4);
static_assert(offsetof(TrafficInfoAnswer, pushcart_traffic) == 8 * 4);

static_assert(std::is_standard_layout_v<MarketFigures> && std::is_trivially_copyable_v<MarketFigures>);
// amount at 0, cap at 8, the met flag at 16, with padding up to 24 for 8-byte alignment.
static_assert(sizeof(MarketFigures) == 24 && alignof(MarketFigures) == 8);
static_assert(offsetof(MarketFigures, cap) == 8 && offsetof(MarketFigures, met) == 16);

static_assert(std::is_standard_layout_v<EconInfoAnswer> && std::is_trivially_copyable_v<EconInfoAnswer>);
// Eight market records of 24 bytes, then the 8-byte tax at 192, for 200 bytes in all.
static_assert(sizeof(EconInfoAnswer) == 8 * 24 + 8 && alignof(EconInfoAnswer) == 8);
// Raw materials supply is the eighth market, at 7 × 24 = 168.
static_assert(offsetof(EconInfoAnswer, raw_materials_supply) == 7 * 24);
static_assert(offsetof(EconInfoAnswer, tax) == 8 * 24);

namespace {

template <class T, class Map>
const T* entry(const Map& map, UtilId util) {
    const auto it = map.find(util);
    // Null when the utility has no entry, which leaves that record field at 0.
    return it != map.end() ? &it->second : nullptr;
}

// The low 32 bits, as the flat record carries them.
std::int32_t low32(std::uint64_t v) {
    // For example, 0x100000005 gives 5 and 0xFFFFFFFF gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

MarketFigures market(const std::vector<sim::MarketLine>& lines, std::string_view name) {
    // The first line with the name wins, and the met flag is stored as 1 or 0.
    for (const auto& [market_name, amount, cap, met] : lines)
        if (market_name == name) return MarketFigures{amount, cap, static_cast<std::uint8_t>(met ? 1 : 0)};
    // A market missing from the lines reads as all zeros.
    return MarketFigures{};
}

} // namespace

UtilInfoAnswer util_info_answer(const std::optional<sim::UtilInfo>& info) {
    UtilInfoAnswer out{};
    // With no report, every field stays 0.
    if (!info) return out;
    // Rows go in water, sewer, power order and are picked by index_of(util); each row holds the
    // two field addresses it fills.
    std::int32_t* provided[3][2] = {
        {&out.water_provider_used_capacity, &out.water_provider_total_capacity},
        {&out.sewer_provider_used_capacity, &out.sewer_provider_total_capacity},
        {&out.power_provider_used_capacity, &out.power_provider_total_capacity},
    };
    std::int32_t* consumed[3][2] = {
        {&out.water_consumer_requirement, &out.water_consumer_receiving},
        {&out.sewer_consumer_requirement, &out.sewer_consumer_receiving},
        {&out.power_consumer_requirement, &out.power_consumer_receiving},
    };
    for (const UtilId util : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        const std::size_t i = index_of(util);
        // A utility missing from a map leaves its pair at 0.
        if (const auto* p = entry<sim::ProviderInfo>(info->provide_per_util, util)) {
            *provided[i][0] = low32(p->provider_used_capacity);
            *provided[i][1] = low32(p->provider_total_capacity);
        }
        if (const auto* c = entry<sim::ConsumerInfo>(info->consume_per_util, util)) {
            *consumed[i][0] = low32(c->consumer_requirement);
            *consumed[i][1] = low32(c->consumer_receiving);
        }
    }
    return out;
}

TrafficInfoAnswer traffic_info_answer(const std::optional<sim::TrafficInfo>& info) {
    if (!info) return TrafficInfoAnswer{};
    // Positional initialisation, so the arguments must follow TrafficInfoAnswer's field order,
    // checked in part by the offset asserts.
    return TrafficInfoAnswer{info->road_usage_percent, info->bus_usage, info->bus_max, info->truck_usage,
                             info->truck_max,          info->car_usage, info->car_max, info->foot_traffic,
                             info->pushcart_traffic};
}

EconInfoAnswer econ_info_answer(const std::optional<sim::EconInfo>& info) {
    EconInfoAnswer out{};
    if (!info) return out;
    // The market names must match the simulation's lines exactly; a misspelled name silently gives
    // zeros.
    out.workforce_demand = market(info->demanding_markets, "workforce");
    out.workforce_supply = market(info->supplying_markets, "workforce");
    out.shopping_demand = market(info->demanding_markets, "shopping");
    out.shopping_supply = market(info->supplying_markets, "shopping");
    out.production_demand = market(info->demanding_markets, "production");
    out.production_supply = market(info->supplying_markets, "production");
    out.raw_materials_demand = market(info->demanding_markets, "raw-materials");
    out.raw_materials_supply = market(info->supplying_markets, "raw-materials");
    // Tax is copied as is, with no narrowing.
    out.tax = info->tax;
    return out;
}

} // namespace quarvane::game_control

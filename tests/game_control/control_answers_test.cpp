// The flat records of the tile queries, converted from the simulation's answers.
#include "core/game_control/query_answers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarvane::game_control {
namespace {

// Compares raw bytes against a static value-initialised T, so a record passes only when every
// byte, not just every named field, is zero.
template <class T>
bool all_zero(const T& record) {
    static const T zero{};
    return std::memcmp(&record, &zero, sizeof(T)) == 0;
}

TEST(ControlAnswers, NoAnswerIsAllZeros) {
    // With no answer from the simulation, the utility and traffic records must come back entirely
    // zero.
    EXPECT_TRUE(all_zero(util_info_answer(std::nullopt)));
    EXPECT_TRUE(all_zero(traffic_info_answer(std::nullopt)));
    // The econ record is checked through a sample of its fields: tax, one amount and one met flag.
    const EconInfoAnswer econ = econ_info_answer(std::nullopt);
    EXPECT_EQ(econ.tax, 0u);
    EXPECT_EQ(econ.workforce_demand.amount, 0u);
    EXPECT_EQ(econ.raw_materials_supply.met, 0);
}

TEST(ControlAnswers, UtilityFiguresKeepTheirLow32BitsPerUtility) {
    sim::UtilInfo info;
    // 0x1'0000'0009 has low 32 bits 9, so the sewer provider's total reads 9; water is never set,
    // so its provider figures stay 0.
    info.provide_per_util[UtilId::Sewer] = sim::ProviderInfo{7, 0x1'0000'0009};
    // 0xFFFF'FFFF lands in a signed 32-bit field as -1, and 0x8000'0000 below as INT32_MIN.
    info.consume_per_util[UtilId::Water] = sim::ConsumerInfo{0xFFFF'FFFF, 3};
    info.consume_per_util[UtilId::Power] = sim::ConsumerInfo{5, 0x8000'0000};
    const UtilInfoAnswer a = util_info_answer(info);
    EXPECT_EQ(a.water_provider_used_capacity, 0);
    EXPECT_EQ(a.water_provider_total_capacity, 0);
    EXPECT_EQ(a.sewer_provider_used_capacity, 7);
    EXPECT_EQ(a.sewer_provider_total_capacity, 9);
    EXPECT_EQ(a.power_provider_used_capacity, 0);
    EXPECT_EQ(a.water_consumer_requirement, -1);
    EXPECT_EQ(a.water_consumer_receiving, 3);
    EXPECT_EQ(a.sewer_consumer_requirement, 0);
    EXPECT_EQ(a.power_consumer_requirement, 5);
    EXPECT_EQ(a.power_consumer_receiving, INT32_MIN);
}

TEST(ControlAnswers, TrafficIsCopiedFieldByField) {
    // The eight counters are given as 1 to 8 in order, so each record field must hold its position
    // plus one.
    const TrafficInfoAnswer a = traffic_info_answer(sim::TrafficInfo{37.5f, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(a.road_usage_percent, 37.5f);
    const std::uint32_t fields[] = {a.bus_usage, a.bus_max, a.truck_usage,  a.truck_max,
                                    a.car_usage, a.car_max, a.foot_traffic, a.pushcart_traffic};
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(fields[i], i + 1);
}

TEST(ControlAnswers, EconFiguresTakeTheFirstEntryOfEachMarketPerList) {
    // Only the first "workforce" demand entry counts: (3, 4, true) wins and the 99 entry is
    // ignored.
    sim::EconInfo info;
    info.demanding_markets = {
        {"shopping", 1, 2, false}, {"workforce", 3, 4, true}, {"workforce", 99, 99, false}};
    // "Workforce" with a capital W matches no market, so the workforce supply stays zero.
    info.supplying_markets = {{"raw-materials", 5, 6, true}, {"Workforce", 7, 8, true}};
    info.tax = 42;
    const EconInfoAnswer a = econ_info_answer(info);
    struct Case {
        const char* what;
        MarketFigures got;
        std::uint64_t amount;
        std::uint64_t cap;
        std::uint8_t met;
    };
    // A met flag of true reads 1 and false reads 0; a market missing from a list gives all zeros.
    const Case cases[] = {
        {"workforce demand", a.workforce_demand, 3, 4, 1},
        {"workforce supply (names compare exactly)", a.workforce_supply, 0, 0, 0},
        {"shopping demand", a.shopping_demand, 1, 2, 0},
        {"shopping supply", a.shopping_supply, 0, 0, 0},
        {"production demand", a.production_demand, 0, 0, 0},
        {"production supply", a.production_supply, 0, 0, 0},
        {"raw materials demand", a.raw_materials_demand, 0, 0, 0},
        {"raw materials supply", a.raw_materials_supply, 5, 6, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.amount, c.amount) << c.what;
        EXPECT_EQ(c.got.cap, c.cap) << c.what;
        EXPECT_EQ(c.got.met, c.met) << c.what;
    }
    EXPECT_EQ(a.tax, 42u);
}

} // namespace
} // namespace quarvane::game_control

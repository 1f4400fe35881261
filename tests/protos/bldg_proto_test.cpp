/*
 * Tests the conversion of building definitions into prototypes through bldg_proto_from_def, the
 * checks in bldg_def_fault, and the way ProtoIndex groups finished prototypes. Helpers build a
 * two-market manifest and a square definition with a matching default transit layer. Cases cover
 * default fields, property tax derived from market values, and influences. Manifest problems are
 * thrown as BrokenInvariant, while a tax overflow comes back as an error value. The index tests
 * build prototypes directly and check grouping by footprint, then zone, then transit lot, then
 * tax.
 */
#include "core/base/broken_invariant.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/proto_index.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarvane {
namespace {

// Market values 3 for food and 2 for jobs are the multipliers behind the tax sums checked below;
// only food is freight.
MarketNames food_and_jobs() {
    AllMarketsConfig config;
    config.markets["food"] = MarketConfig{.value = 3, .color = {1, 2, 3}, .is_freight = true};
    config.markets["jobs"] = MarketConfig{.value = 2, .color = {4, 5, 6}, .is_freight = false};
    return MarketNames(config);
}

// The thru layer is generated for the same footprint, so its connectivity grid has the right shape
// and bldg_def_fault reports nothing for the plain definition.
BldgDef small_def(std::uint8_t side = 1) {
    BldgDef def;
    def.footprint = {side, side};
    def.transit.thru = {TransitLotThru::default_for_footprint(def.footprint)};
    return def;
}

// The fixed path "dir/a.bldg" and id 7 are what DefaultsOfAPlainDefinition checks; the name
// defaults to a plain definition file name.
BldgProto convert(const BldgDef& def, const MarketNames& markets, std::string name = "a.bldg.json") {
    auto proto = bldg_proto_from_def(def, "dir/a.bldg", std::move(name), 7, markets);
    EXPECT_TRUE(proto.has_value());
    return std::move(*proto);
}

TEST(BldgProto, DefaultsOfAPlainDefinition) {
    const auto markets = food_and_jobs();
    const auto proto = convert(small_def(), markets, "utility/water-pipe.x.bldg.json");
    EXPECT_EQ(proto.id, 7u);
    EXPECT_EQ(proto.full_bldg_path, "dir/a.bldg");
    // The definition sets no friendly name, so the file name passed in is used instead.
    EXPECT_EQ(proto.friendly_name, "utility/water-pipe.x.bldg.json");
    // There is one all-zero OneMarketReqs per manifest market, two here, even when the definition
    // names no market.
    EXPECT_EQ(proto.econ_proto->by_market.by_market, std::vector<OneMarketReqs>(2));
    EXPECT_EQ(proto.econ_proto->property_tax, 0u);
    EXPECT_FALSE(proto.econ_proto->any_influences);
    EXPECT_EQ(proto.aoe_reqs, AoeReqs{});
    // Unset requirements keep the widest int32 bounds: INT32_MAX for the pollution ceiling and
    // INT32_MIN for the education floor.
    EXPECT_EQ(proto.aoe_reqs.max_pollution, 2147483647);
    EXPECT_EQ(proto.aoe_reqs.min_education, -2147483647 - 1);
    // The default open layer converts to a lot equal to TransitLotProto::empty().
    EXPECT_EQ(*proto.transit_proto, TransitLotProto::empty());
}

TEST(BldgProto, MarketsTaxAndInfluences) {
    const auto markets = food_and_jobs();
    const auto food = *markets.index_of("food");
    const auto jobs = *markets.index_of("jobs");
    auto def = small_def();
    def.markets.demands["food"] = {4, 10};
    def.markets.provides["jobs"] = {5, 5};
    def.markets.provides["food"] = {1, 1};
    const auto proto = convert(def, markets);
    // Only the first number of each pair counts, times the market value: demand food 4*3=12,
    // supply jobs 5*2=10, supply food 1*3=3, for 25 in total.
    EXPECT_EQ(proto.econ_proto->property_tax, 4u * 3 + 5 * 2 + 1 * 3);
    EXPECT_TRUE(proto.econ_proto->any_influences);
    // Each entry holds the demand pair followed by the supply pair, so food collects {4, 10}
    // demanded and {1, 1} supplied.
    EXPECT_EQ(proto.econ_proto->by_market.by_market[food], (OneMarketReqs{4, 10, 1, 1}));
    EXPECT_EQ(proto.econ_proto->by_market.by_market[jobs], (OneMarketReqs{0, 0, 5, 5}));

    // A supply entry of {0, 0} is present but does not count as an influence.
    auto zero = small_def();
    zero.markets.provides["jobs"] = {0, 0};
    EXPECT_FALSE(convert(zero, markets).econ_proto->any_influences);
}

TEST(BldgProto, ManifestProblemsStopWithTheirMessage) {
    const auto markets = food_and_jobs();
    struct Case {
        MarketsDef m;
        std::string message;
    };
    // An unknown market is named in key order ("beer" before "zoo"). A pair whose first number
    // exceeds its second is rejected as an invalid entry.
    const Case cases[] = {
        {{{{"beer", {1, 1}}, {"zoo", {1, 1}}}, {}},
         "Building 'x.bldg.json' demands market 'beer' which is not in manifest."},
        {{{}, {{"zoo", {1, 1}}}}, "Building 'x.bldg.json' supplies market 'zoo' which is not in manifest."},
        {{{{"food", {8, 7}}}, {}}, "invalid demanding entry in 'x.bldg.json'"},
        {{{}, {{"jobs", {8, 7}}}}, "invalid supplying entry in 'x.bldg.json'"},
        // Every demand is tested before any supply.
        {{{{"jobs", {2, 1}}}, {{"beer", {1, 1}}}}, "invalid demanding entry in 'x.bldg.json'"},
    };
    for (const auto& c : cases) {
        auto def = small_def();
        def.markets = c.m;
        try {
            (void)bldg_proto_from_def(def, "x", "x.bldg.json", 0, markets);
            // Reached only when no BrokenInvariant was thrown.
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const BrokenInvariant& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // Equal bounds {7, 7} pass, so only a first number above the second is refused.
    auto equal = small_def();
    equal.markets.demands["food"] = {7, 7};
    EXPECT_TRUE(bldg_proto_from_def(equal, "x", "x.bldg.json", 0, markets).has_value());
}

// Unlike manifest problems, overflow is returned in the expected's error rather than thrown:
// UINT64_MAX / 2 times the food value 3 exceeds 64 bits. The upper bound UINT64_MAX keeps the pair
// itself valid.
TEST(BldgProto, OverflowingTaxIsAnErrorNotAWrap) {
    const auto markets = food_and_jobs();
    auto def = small_def();
    def.markets.demands["food"] = {UINT64_MAX / 2, UINT64_MAX};
    const auto proto = bldg_proto_from_def(def, "x", "x.bldg.json", 0, markets);
    ASSERT_FALSE(proto.has_value());
    EXPECT_EQ(proto.error(), "property tax overflows 64 bits with the values of markets.json");
}

TEST(BldgProto, TimesInfluencesAndRequirements) {
    const auto markets = food_and_jobs();
    auto def = small_def(2);
    def.construct_time = 12;
    def.pollution = ImpactDef{3, 40};
    def.requirements.min_education = 5;
    def.friendly_name = "Mill";
    const auto proto = convert(def, markets);
    EXPECT_EQ(proto.construct_time, 12u);
    // abandon_time is five times construct_time, 12 * 5 = 60, which matches the UINT64_MAX / 5
    // limit in the fault table.
    EXPECT_EQ(proto.abandon_time, 60u);
    // The first field matches the footprint side 2, followed by the definition's 3 and 40.
    EXPECT_EQ(proto.pollution, (AoeImpact{2, 3, 40}));
    EXPECT_FALSE(proto.fire_safety || proto.healthcare || proto.crime_safety || proto.education);
    // Only the last field, min_education, moves from its default; the others keep the int32
    // bounds.
    EXPECT_EQ(proto.aoe_reqs, (AoeReqs{2147483647, INT32_MIN, INT32_MIN, INT32_MIN, 5}));
    EXPECT_EQ(proto.friendly_name, "Mill");
    // The economic width is the footprint side.
    EXPECT_EQ(proto.econ_proto->width, 2u);
}

// Each case applies one change to a fresh plain definition; nullopt means no fault. The pairs test
// boundaries: strength 2^31 fails and 2^31-1 passes, and construct-time UINT64_MAX/5+1 fails
// because multiplying by five overflows while UINT64_MAX/5 passes. An each_tile_limit of 0 fails
// only when GroundCar is among the modes.
TEST(BldgDefFault, RefusesWhatWouldCorruptOrWrap) {
    struct Case {
        std::string what;
        std::function<void(BldgDef&)> change;
        std::optional<std::string> fault;
    };
    const Case cases[] = {
        {"plain", [](BldgDef&) {}, std::nullopt},
        {"oblong",
         [](BldgDef& d) {
             d.footprint = {2, 1};
             // The grid is regenerated for 2x1 so that the only fault left is the non-square
             // footprint.
             d.transit.thru = {TransitLotThru::default_for_footprint(d.footprint)};
         },
         "footprint [2, 1] is not square"},
        {"grid", [](BldgDef& d) { d.transit.thru[0].connectivity.pop_back(); },
         "the connectivity grid of thru layer 0 has 2 rows, expected 3 for footprint [1, 1]"},
        {"strength",
         [](BldgDef& d) {
             d.healthcare = ImpactDef{1, 2147483648ull};
         },
         "healthcare strength 2147483648 is beyond 2147483647"},
        {"strength max",
         [](BldgDef& d) {
             d.healthcare = ImpactDef{1, 2147483647ull};
         },
         std::nullopt},
        {"radius",
         [](BldgDef& d) {
             d.pollution = ImpactDef{1ull << 32, 1};
         },
         "pollution radius 4294967296 is beyond 2147483647"},
        {"abandon", [](BldgDef& d) { d.construct_time = UINT64_MAX / 5 + 1; },
         "construct-time 3689348814741910324 is too large: its abandonment time overflows"},
        {"abandon max", [](BldgDef& d) { d.construct_time = UINT64_MAX / 5; }, std::nullopt},
        {"limit", [](BldgDef& d) { d.transit.thru[0].each_tile_limit = 2147483648u; },
         "each_tile_limit 2147483648 of thru layer 0 is beyond 2147483647"},
        {"car limit 0",
         [](BldgDef& d) {
             d.transit.thru[0].modes = {TransitMode::GroundBus, TransitMode::GroundCar};
             d.transit.thru[0].each_tile_limit = 0;
         },
         "thru layer 0 gives GroundCar an each_tile_limit of 0"},
        {"walk limit 0", [](BldgDef& d) { d.transit.thru[0].each_tile_limit = 0; }, std::nullopt},
    };
    for (const auto& c : cases) {
        auto def = small_def();
        c.change(def);
        // The case label names the failing entry in the test output.
        EXPECT_EQ(bldg_def_fault(def), c.fault) << c.what;
    }
}

// Builds a prototype directly, bypassing definitions and fault checks, so a 2x1 footprint is
// allowed here. The transit lot comes from a default layer with the given speed multiplier.
BldgProtoRef zoned(std::uint64_t id, std::optional<ZoneType> zone, std::uint64_t tax, Footprint fp = {1, 1},
                   double speed = 1.0) {
    auto lot = TransitLotDef{{TransitLotThru::default_for_footprint(fp)}, {}};
    lot.thru[0].speed_mul = speed;
    BldgProto p;
    p.id = id;
    p.zone = zone;
    p.transit_proto =
        std::make_shared<const TransitLotProto>(transit_lot_proto_from_def(fp, std::nullopt, lot));
    p.econ_proto = std::make_shared<const AllMarketsReqs>(AllMarketsReqs{{}, tax, false, fp[0]});
    return std::make_shared<const BldgProto>(std::move(p));
}

TEST(ProtoIndex, GroupsByFootprintZoneLotAndTax) {
    const auto r10 = zoned(0, ZoneType::Residential, 10);
    const auto r25 = zoned(1, ZoneType::Residential, 25);
    const auto r10b = zoned(2, ZoneType::Residential, 10);
    // Speed 0.5 gives a lot that differs in value, so it forms its own group.
    const auto r_slow = zoned(3, ZoneType::Residential, 10, {1, 1}, 0.5);
    const auto c = zoned(4, ZoneType::Commercial, 10);
    const auto unzoned = zoned(5, std::nullopt, 99, {3, 3});
    const auto wide = zoned(6, ZoneType::Industrial, 1, {2, 1});
    const auto index = ProtoIndex::build({r10, r25, r10b, r_slow, c, unzoned, wide});

    const auto* res = index.lookup({1, 1}, ZoneType::Residential);
    ASSERT_NE(res, nullptr);
    // There are two lot groups: the speed-1 lot shared by r10, r25 and r10b, and the slow lot.
    ASSERT_EQ(res->size(), 2u);
    // r10 and r10b hold separately allocated lots, yet they land under one key, so lots are keyed
    // by value, not by pointer.
    const auto& group = res->at(r10->transit_proto);
    // Within one tax, prototypes keep their input order.
    EXPECT_EQ(group.at(10), (std::vector<BldgProtoRef>{r10, r10b}));
    EXPECT_EQ(group.at(25), (std::vector<BldgProtoRef>{r25}));
    EXPECT_EQ(res->at(r_slow->transit_proto).at(10), (std::vector<BldgProtoRef>{r_slow}));
    EXPECT_NE(index.lookup({1, 1}, ZoneType::Commercial), nullptr);
    // A zone with no prototypes for a footprint gives nullptr, not an empty table.
    EXPECT_EQ(index.lookup({1, 1}, ZoneType::Industrial), nullptr);

    // A footprint with only unzoned prototypes has an entry with three empty tables.
    ASSERT_TRUE(index.by_footprint().contains(Footprint{3, 3}));
    for (const auto& table : index.by_footprint().at(Footprint{3, 3}))
        EXPECT_TRUE(table.empty());
    EXPECT_EQ(index.lookup({3, 3}, ZoneType::Residential), nullptr);

    EXPECT_NE(index.lookup({2, 1}, ZoneType::Industrial), nullptr);
    // Footprint [1, 2] is a different key from [2, 1].
    EXPECT_EQ(index.lookup({1, 2}, ZoneType::Industrial), nullptr);
    std::vector<Footprint> order;
    for (const auto& [fp, tables] : index.by_footprint())
        order.push_back(fp);
    // by_footprint iterates in ascending footprint order.
    EXPECT_EQ(order, (std::vector<Footprint>{{1, 1}, {2, 1}, {3, 3}}));
}

} // namespace
} // namespace quarvane

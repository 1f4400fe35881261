// Checks the game's own prototype directory: it loads cleanly and holds everything the rest of the
// game looks up by name, with content the simulation can grow a city from.
#include "core/base/broken_invariant.h"
#include "core/protos/conduit_proto.h"
#include "core/protos/load_protos.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace quarvane {
namespace {

// Every test reads from this directory, and the biome file is opened straight from it, so the path
// is fixed when the program is built through QUARVANE_GAME_DIR.
const std::string kBuildings = std::string(QUARVANE_GAME_DIR) + "/buildings";

// The function-local static runs the lambda once per test program, so every test shares one loaded
// set. The false argument asks for the set in which the road prototype is present; the true form
// used in BiomesAndDecorationsAgree leaves it out.
const AllProtos& game_protos() {
    static const AllProtos all = [] {
        // Capture and GetCapturedStdout must pair up around the load, because gtest keeps only one
        // stdout capture at a time.
        testing::internal::CaptureStdout();
        auto loaded = load_protos(kBuildings, false);
        const auto printed = testing::internal::GetCapturedStdout();
        // Anything the loader prints counts as a fault. As this runs inside the static
        // initializer, the failure is charged to whichever test calls game_protos first.
        EXPECT_EQ(printed, "") << "loading the installed buildings/ printed:\n" << printed;
        return loaded;
    }();
    return all;
}

TEST(GameAssets, LoadWithoutErrorsAndHoldEveryNameLookedUp) {
    const auto& all = game_protos();
    const char* required[] = {
        "nothing.bldg.json",
        "cursor.bldg.json",
        "solid-white-square.bldg.json",
        "midzone.bldg.json",
        "deletion.bldg.json",
        "path-end.bldg.json",
        "interactivity/edge.bldg.json",
        "interactivity/frontage-arrow.bldg.json",
        "interactivity/path-line.bldg.json",
        "roads/road.x.bldg.json",
        "roads/bus-stop.bldg.json",
        "roads/parking-lot.bldg.json",
        "subway/subway-rail.x.bldg.json",
        "subway/subway-supports.x.bldg.json",
        "utility/backdrop.x.bldg.json",
        "utility/water-pipe.x.bldg.json",
        "utility/sewer-pipe.x.bldg.json",
        "utility/power-wire.x.bldg.json",
        "utility/water-tower.bldg.json",
        "utility/sewer-pond.bldg.json",
        "utility/coal-power-plant.bldg.json",
        "vehicles/sedan.bldg.json",
        "vehicles/pickup-truck.bldg.json",
        "vehicles/minivan.bldg.json",
        "vehicles/sportscar.bldg.json",
        "vehicles/bus.bldg.json",
        "vehicles/truck.bldg.json",
        "vehicles/subway-train.bldg.json",
    };
    // EXPECT rather than ASSERT, so one run lists every missing name instead of stopping at the
    // first.
    for (const char* name : required)
        EXPECT_NE(all.find(name), nullptr) << name;
    EXPECT_EQ(all.find("cursor.bldg.json")->friendly_name, "Cursor");
    EXPECT_EQ(all.find("solid-white-square.bldg.json")->friendly_name, "Solid White Square");
    EXPECT_EQ(all.find("nothing.bldg.json")->friendly_name, "Nothing");
    EXPECT_EQ(all.find("roads/road.x.bldg.json")->friendly_name, "Road");
    // Only the ".x" road name is registered; a lookup of the ".t" spelling must come back null.
    EXPECT_EQ(all.find("roads/road.t.bldg.json"), nullptr);
}

TEST(GameAssets, EveryUtilityHasItsConduitPrototype) {
    const auto& all = game_protos();
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        // conduit_proto resolves a utility to its pipe or wire prototype in the given set, and the
        // ref must be non-null with the same name that conduit_proto_name reports.
        const BldgProtoRef p = conduit_proto(u, all);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name, conduit_proto_name(u));
    }
    // Pins one concrete name, so conduit_proto and conduit_proto_name cannot both drift to the
    // same wrong file and still pass.
    EXPECT_EQ(conduit_proto(UtilId::Sewer, all)->name, "utility/sewer-pipe.x.bldg.json");
    // A set without the conduit is a broken invariant of the caller.
    const AllProtos empty;
    // With an empty set the lookup must throw BrokenInvariant whose message names the missing
    // file. ADD_FAILURE is reached only if nothing is thrown, and any other exception type escapes
    // and fails the test.
    try {
        conduit_proto(UtilId::Power, empty);
        ADD_FAILURE() << "no broken invariant";
    } catch (const BrokenInvariant& e) {
        EXPECT_NE(e.message().find("utility/power-wire.x.bldg.json"), std::string::npos) << e.message();
    }
}

TEST(GameAssets, FreeTileWalksLikeOpenLand) {
    const auto nothing = game_protos().find("nothing.bldg.json");
    // The free tile's lot must equal the empty transit lot. It must also carry terrain chances so
    // biomes can decorate it, and it has no zone.
    EXPECT_EQ(*nothing->transit_proto, TransitLotProto::empty());
    EXPECT_FALSE(nothing->terrain_chances.empty());
    EXPECT_FALSE(nothing->zone);
}

TEST(GameAssets, MarketsTheQueryPanelNames) {
    const auto& markets = game_protos().market_names;
    const std::pair<const char*, bool> expected[] = {
        {"workforce", false}, {"shopping", false}, {"production", true}, {"raw-materials", true}};
    for (const auto& [name, freight] : expected) {
        // Each name the query panel uses must resolve to an index. Its freight flag must match the
        // table, for example "production" is freight and "workforce" is not, and its value must be
        // positive.
        const auto index = markets.index_of(name);
        ASSERT_TRUE(index) << name;
        EXPECT_EQ(markets.is_freight(*index), freight) << name;
        EXPECT_GT(markets.value(*index), 0) << name;
    }
}

TEST(GameAssets, BiomesAndDecorationsAgree) {
    std::ifstream in(kBuildings + "/biome.json");
    const auto biomes = nlohmann::json::parse(in);
    ASSERT_GE(biomes.size(), 2u);
    // Every biome is seeded with 0 before the sums, so a biome that no prototype decorates shows
    // up as a zero total and is not simply absent.
    std::map<std::string, int> decorations;
    for (const auto& [name, params] : biomes.items()) {
        decorations[name] = 0;
        EXPECT_EQ(params.at("color").size(), 3u);
    }
    for (const auto& proto : game_protos().protos) {
        for (const auto& [biome, chance] : proto->terrain_chances) {
            // ASSERT stops at the first prototype naming a biome that biome.json lacks, before its
            // chance is added.
            ASSERT_TRUE(decorations.contains(biome)) << proto->name << " names biome " << biome;
            decorations[biome] += chance;
        }
    }
    for (const auto& [biome, total] : decorations)
        EXPECT_GT(total, 0) << biome << " has no decoration";

    testing::internal::CaptureStdout();
    // The menu-only load (true) is captured and its output discarded. It must still hold the three
    // interface prototypes but not the road.
    const auto menu = load_protos(kBuildings, true);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(menu.find("nothing.bldg.json"), nullptr);
    EXPECT_NE(menu.find("cursor.bldg.json"), nullptr);
    EXPECT_NE(menu.find("solid-white-square.bldg.json"), nullptr);
    EXPECT_EQ(menu.find("roads/road.x.bldg.json"), nullptr);
}

// Treats footprint[0] as the side length, which relies on the square check in
// ContentTheSimulationCanGrowFrom. For each i it takes the tile on the left, right, top and bottom
// edge and requires the mode in its thru map, with the ingress_lurd slot facing outward set: slot
// 0 on the left edge, 1 on top, 2 on the right, 3 on the bottom. On a 1x1 lot all four are the
// same tile, so it must admit the mode from every side.
bool open_all_round(const TransitLotProto& lot, TransitMode mode) {
    const std::size_t n = lot.footprint[0];
    for (std::size_t i = 0; i < n; ++i) {
        const auto* left = &lot.tile(0, i).thru;
        const auto* right = &lot.tile(n - 1, i).thru;
        const auto* top = &lot.tile(i, 0).thru;
        const auto* bottom = &lot.tile(i, n - 1).thru;
        if (!left->contains(mode) || !right->contains(mode) || !top->contains(mode) ||
            !bottom->contains(mode)) {
            return false;
        }
        if (!left->at(mode).ingress_lurd[0] || !top->at(mode).ingress_lurd[1] ||
            !right->at(mode).ingress_lurd[2] || !bottom->at(mode).ingress_lurd[3]) {
            return false;
        }
    }
    return true;
}

TEST(GameAssets, ContentTheSimulationCanGrowFrom) {
    const auto& all = game_protos();
    for (const auto& proto : all.protos) {
        const auto& lot = *proto->transit_proto;
        // Lots must be square, both for open_all_round and for the footprint ladder below.
        EXPECT_EQ(lot.footprint[0], lot.footprint[1]) << proto->name;
        for (const auto& tile : lot.tiles) {
            if (tile->thru.contains(TransitMode::GroundCar)) {
                // A GroundCar tile without a limit reads as 0 and fails the check for at least
                // 100.
                EXPECT_GE(tile->thru.at(TransitMode::GroundCar).limit.value_or(0), 100u) << proto->name;
            }
        }
        if (proto->zone) {
            // Reachable by both survey kinds, and open to its neighbours.
            EXPECT_TRUE(open_all_round(lot, TransitMode::GroundWalk)) << proto->name;
            EXPECT_TRUE(open_all_round(lot, TransitMode::GroundPushcart)) << proto->name;
            EXPECT_GT(proto->econ_proto->property_tax, 0u) << proto->name;
        }
    }

    // Each zone has a ladder: several footprints and tax levels, the lowest needing no utilities.
    for (ZoneType zone : {ZoneType::Residential, ZoneType::Commercial, ZoneType::Industrial}) {
        std::set<std::uint64_t> taxes;
        std::size_t footprints = 0;
        bool starter_step = false;
        // by_footprint yields, per footprint, one table per zone indexed by the ZoneType value.
        // Each table maps a lot to groups keyed by tax, and each group holds prototypes. A zone
        // counts a footprint only if its table there is non-empty.
        for (const auto& [fp, tables] : all.index.by_footprint()) {
            const auto& table = tables[static_cast<std::size_t>(zone)];
            if (table.empty()) continue;
            ++footprints;
            for (const auto& [lot, group] : table) {
                for (const auto& [tax, protos] : group) {
                    taxes.insert(tax);
                    for (const auto& p : protos) {
                        // The starter step must be a 1x1 lot of that zone that consumes no
                        // utility.
                        if (fp == Footprint{1, 1} && p->util.util_consume.empty()) starter_step = true;
                    }
                }
            }
        }
        // Each zone needs at least 3 footprints and 5 distinct tax levels across all its lots.
        EXPECT_GE(footprints, 3u);
        EXPECT_GE(taxes.size(), 5u);
        EXPECT_TRUE(starter_step);
    }

    // A building outside the zones offers demand and supply from the start.
    bool starter = false;
    for (const auto& proto : all.protos) {
        if (proto->zone) continue;
        bool demands = false, supplies = false;
        // Demand and supply may come from different markets of the same building; one building
        // with both is enough.
        for (const auto& m : proto->econ_proto->by_market.by_market) {
            demands |= m.demanding_cap > 0;
            supplies |= m.supplying_cap > 0;
        }
        starter |= demands && supplies;
    }
    EXPECT_TRUE(starter);

    // At least two providers of each utility, differing in cost and capacity.
    for (UtilId util : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        std::set<std::pair<std::uint64_t, std::uint64_t>> providers;
        for (const auto& proto : all.protos) {
            auto it = proto->util.util_provide.find(util);
            // Pairs of build cost and provided amount go into a set, so two providers equal in
            // both count once. The size check then needs two providers that differ in at least one
            // of them.
            if (it != proto->util.util_provide.end()) providers.emplace(proto->cost_to_build, it->second);
        }
        EXPECT_GE(providers.size(), 2u);
    }
}

} // namespace
} // namespace quarvane

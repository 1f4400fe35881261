/*
 * Tests overlay selection and colouring. It covers the mapping between overlay kinds and view
 * indices and the pure colour functions for the ramp, utility usage and influences. It also covers
 * the samplers that make_sampler and with_overlay_sampler build over a FrameCity's front state.
 * Each sampler test feeds info updates through FrameCity::info, which drains them into the front
 * state, then builds a sampler and reads back the prototype name and colour of each sprite at
 * chosen tiles. Colours carry alpha in the top byte and red in the low byte, as the table comments
 * label them.
 */
#include <gtest/gtest.h>

#include "core/world_view/overlay_samplers.h"
#include "frame_fixture.h"

namespace quarvane::world_view {
namespace {

using front_state::InfoUpdate;

// The colour and prototype name of every sprite a sampler yields at a tile.
std::vector<std::pair<std::string, std::uint32_t>> at(Sampler& s, std::int32_t x, std::int32_t y) {
    std::vector<DrawItem> items;
    s.draw(x, y, items);
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const DrawItem& i : items) {
        // std::get throws on any item that is not a sprite, so these checks also require a sampler
        // to yield sprites only.
        const auto& sp = std::get<SpriteItem>(i);
        out.emplace_back(sp.proto->name, sp.color);
    }
    return out;
}

using Items = std::vector<std::pair<std::string, std::uint32_t>>;
constexpr const char* kSquare = "solid-white-square.bldg.json";

class OverlayTest : public ::testing::Test {
protected:
    std::unique_ptr<Sampler> sampler(OverlayKind kind) {
        // Tinted tiles use the solid square and marks use the cursor prototype, which is why the
        // expected items name only these two.
        return make_sampler(kind, city_.front(), city_.proto(kSquare), city_.proto("cursor.bldg.json"));
    }
    testing::FrameCity city_;
};

TEST(OverlayKind, ViewIndexBothWaysAndOutOfRange) {
    // View index 0 means no overlay, and indices 1 to 10 map to kinds 0 to 9 in both directions.
    EXPECT_EQ(overlay_from_view_index(0), OverlayKind::none);
    for (int v = 1; v <= 10; ++v) {
        const auto k = overlay_from_view_index(v);
        ASSERT_TRUE(k);
        EXPECT_EQ(static_cast<int>(*k), v - 1);
        EXPECT_EQ(overlay_view_index(*k), v);
    }
    EXPECT_EQ(overlay_view_index(OverlayKind::none), 0);
    // Above 10 (or below 0) is no choice: the caller keeps its overlay.
    EXPECT_FALSE(overlay_from_view_index(11));
    EXPECT_FALSE(overlay_from_view_index(-1));
    EXPECT_FALSE(overlay_from_view_index(255));
}

TEST(RedGreenRamp, Stops) {
    // The ramp runs from green at 0 to red at 255, with both channels near full in the middle: at
    // 127 green stays 255 and red is 254, at 128 red is 255 and green drops to 254.
    EXPECT_EQ(red_green_ramp(0), 0xFF00FF00u);
    EXPECT_EQ(red_green_ramp(127), 0xFF00FFFEu);
    EXPECT_EQ(red_green_ramp(128), 0xFF00FEFFu);
    EXPECT_EQ(red_green_ramp(255), 0xFF0000FFu);
}

TEST(UtilUsageColor, Table) {
    struct Case {
        std::uint64_t usage, capacity;
        std::uint32_t color;
    };
    // Alpha is 0x47 throughout, and the colour follows the usage share along the ramp. In the last
    // case a plain usage × 255 would be 2^64 − 1 + 255, which wraps to 254 and gives a share of 0.
    const Case cases[] = {
        {0, 100, 0x4700FF00u},                 // idle: green
        {10, 20, 0x4700FFFEu},                 // half: (254, 255, 0)
        {20, 20, 0x470000FFu},                 // full: red
        {5, 0, 0x470000FFu},                   // no capacity: red whatever the usage
        {0, 0, 0x470000FFu},                   //
        {~std::uint64_t{0}, 100, 0x470000FFu}, // × 255 wraps in 64 bits: still overloaded
        {~std::uint64_t{0} / 255 + 1, ~std::uint64_t{0}, 0x4700FF02u}, // share 1 of 255, not a wrapped 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(util_usage_color(c.usage, c.capacity), c.color) << c.usage << " of " << c.capacity;
}

TEST(InfluenceColor, Table) {
    struct Case {
        Influence influence;
        std::int32_t v;
        std::uint32_t color;
    };
    // The expected alpha fits 159 · |v| / 100, truncated and capped at 159: −50 gives 79, 63 gives
    // 100, and 101 already reaches the cap. Positive fire safety is green and negative is red;
    // pollution is the other way round.
    const Case cases[] = {
        {Influence::fire_safety, -50, 79u << 24 | 0x0000FFu}, // red
        {Influence::pollution, -50, 79u << 24 | 0x00FF00u},   // green on pollution
        {Influence::fire_safety, 1, 1u << 24 | 0x00FF00u},
        {Influence::healthcare, 63, 100u << 24 | 0x00FF00u},
        {Influence::education, 101, 159u << 24 | 0x00FF00u},
        {Influence::crime_safety, 5000, 159u << 24 | 0x00FF00u},
        {Influence::pollution, 5000, 159u << 24 | 0x0000FFu},
        // Beyond 13.5 million, 159 × v no longer fits 32 bits.
        {Influence::fire_safety, 20'000'000, 159u << 24 | 0x00FF00u},
        {Influence::fire_safety, INT32_MIN, 159u << 24 | 0x0000FFu},
        {Influence::pollution, INT32_MAX, 159u << 24 | 0x0000FFu},
        {Influence::pollution, INT32_MIN, 159u << 24 | 0x00FF00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(influence_color(c.influence, c.v), c.color) << c.v;
}

TEST_F(OverlayTest, NoSamplerForNoneOrBeyond) {
    // Kind 200 is out of range and, like none, yields no sampler; each of the ten real kinds
    // yields one.
    EXPECT_EQ(sampler(OverlayKind::none), nullptr);
    EXPECT_EQ(sampler(static_cast<OverlayKind>(200)), nullptr);
    for (int k = 0; k < 10; ++k)
        EXPECT_NE(sampler(static_cast<OverlayKind>(k)), nullptr) << k;
    // The callback runs only for kinds that have a sampler, which is 10 of the 256 byte values.
    int calls = 0;
    for (int k = 0; k < 256; ++k)
        with_overlay_sampler(static_cast<OverlayKind>(k), city_.front(), city_.proto(kSquare),
                             city_.proto("cursor.bldg.json"), [&](Sampler&) { ++calls; });
    EXPECT_EQ(calls, 10);
}

TEST_F(OverlayTest, RoadTraffic) {
    // A traffic value of 0 draws green and 255 draws red, both at alpha 0x7F. (4, 2) has no
    // traffic and draws nothing.
    city_.info(InfoUpdate::Traffic{TilePos{2, 2}, std::uint8_t{0}, 0, 0, false});
    city_.info(InfoUpdate::Traffic{TilePos{3, 2}, std::uint8_t{255}, 9, 9, false});
    auto s = sampler(OverlayKind::road_traffic);
    EXPECT_EQ(at(*s, 2, 2), (Items{{kSquare, 0x7F00FF00u}}));
    EXPECT_EQ(at(*s, 3, 2), (Items{{kSquare, 0x7F0000FFu}}));
    EXPECT_EQ(at(*s, 4, 2), Items{});
}

TEST_F(OverlayTest, RecheckQueueCountsKeysAndMarksRoots) {
    // (1, 1) gets seven keys and (2, 1) two. Seven keys draw a fully opaque square; two draw alpha
    // 0x5E.
    for (std::uint8_t k = 1; k <= 7; ++k)
        city_.info(InfoUpdate::RecheckQueue{TilePos{1, 1}, Footprint{k, 1}, true});
    city_.info(InfoUpdate::RecheckQueue{TilePos{2, 1}, Footprint{1, 1}, true});
    city_.info(InfoUpdate::RecheckQueue{TilePos{2, 1}, Footprint{2, 1}, true});
    // A key whose set is emptied again counts for nothing.
    city_.info(InfoUpdate::RecheckQueue{TilePos{3, 1}, Footprint{9, 9}, true});
    city_.info(InfoUpdate::RecheckQueue{TilePos{3, 1}, Footprint{9, 9}, false});
    // RecheckFromQueue marks a root, drawn as the cursor whether or not the tile also has keys, as
    // at (2, 1) and (4, 1).
    city_.info(InfoUpdate::RecheckFromQueue{TilePos{2, 1}});
    city_.info(InfoUpdate::RecheckFromQueue{TilePos{4, 1}});
    auto s = sampler(OverlayKind::recheck_queue);
    EXPECT_EQ(at(*s, 1, 1), (Items{{kSquare, 0xFF00FFFFu}}));
    EXPECT_EQ(at(*s, 2, 1), (Items{{kSquare, 0x5E00FFFFu}, {"cursor.bldg.json", 0xBF0000FFu}}));
    EXPECT_EQ(at(*s, 3, 1), Items{});
    EXPECT_EQ(at(*s, 4, 1), (Items{{"cursor.bldg.json", 0xBF0000FFu}}));
}

TEST_F(OverlayTest, UtilityNetworksReachThreeTilesAndTakeTheFirstOffset) {
    using U = InfoUpdate::UtilNetworkUpdate;
    // The fields are utility, network, capacity and usage. Network 0 uses 10 of 20 and draws the
    // half colour; network 1 has no capacity and draws red.
    city_.info(U{UtilId::Sewer, 0, 20, 10});
    city_.info(U{UtilId::Sewer, 1, 0, 0});
    city_.info(InfoUpdate::UtilNetworkAt{TilePos{10, 10}, UtilId::Sewer, 0});
    city_.info(InfoUpdate::UtilNetworkAt{TilePos{14, 10}, UtilId::Sewer, 1});
    auto sewer = sampler(OverlayKind::sewer);
    EXPECT_EQ(at(*sewer, 10, 10), (Items{{kSquare, 0x4700FFFEu}}));
    // (10, 13) is three tiles from the network tile and is still drawn.
    EXPECT_EQ(at(*sewer, 10, 13), (Items{{kSquare, 0x4700FFFEu}}));
    EXPECT_EQ(at(*sewer, 10, 14), Items{}); // beyond the circle of radius 3
    EXPECT_EQ(at(*sewer, 14, 10), (Items{{kSquare, 0x470000FFu}}));
    // (12, 10) lies two tiles from both: the fixed offset order decides, as the front state's lookup
    // does.
    const auto* near = city_.front().util_networks(UtilId::Sewer).network_near(TilePos{12, 10});
    ASSERT_NE(near, nullptr);
    // The expected colour comes from the front state's own lookup, so the check holds whichever
    // network wins.
    EXPECT_EQ(at(*sewer, 12, 10), (Items{{kSquare, util_usage_color(near->usage, near->capacity)}}));
    // Water and power know nothing of the sewer.
    EXPECT_EQ(at(*sampler(OverlayKind::water), 10, 10), Items{});
    EXPECT_EQ(at(*sampler(OverlayKind::power), 10, 10), Items{});
}

TEST_F(OverlayTest, InfluencesDrawTheirSquaresAndEmittingBuildings) {
    // (5, 5) gets data for three influences but not for healthcare, so the healthcare sampler
    // draws nothing there.
    city_.info(InfoUpdate::FireSafety{TilePos{5, 5}, -50});
    city_.info(InfoUpdate::Pollution{TilePos{5, 5}, -50});
    city_.info(InfoUpdate::Education{TilePos{5, 5}, 5000});
    city_.place("fire-station.bldg.json", 1, 1);
    city_.place("idle-station.bldg.json", 4, 1);
    city_.place("polluter.bldg.json", 6, 1);
    auto fire = sampler(OverlayKind::fire_safety);
    EXPECT_EQ(at(*fire, 5, 5), (Items{{kSquare, 79u << 24 | 0x0000FFu}}));
    EXPECT_EQ(at(*sampler(OverlayKind::pollution), 5, 5), (Items{{kSquare, 79u << 24 | 0x00FF00u}}));
    EXPECT_EQ(at(*sampler(OverlayKind::education), 5, 5), (Items{{kSquare, 159u << 24 | 0x00FF00u}}));
    EXPECT_EQ(at(*sampler(OverlayKind::healthcare), 5, 5), Items{});
    // The station with intensity 3 at every tile of its footprint, as one item at its own tile.
    for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
        std::vector<DrawItem> items;
        fire->draw(x, y, items);
        // Every tile of the 2 × 2 station yields the same white item, anchored at (1, 1).
        ASSERT_EQ(items.size(), 1u) << x << "," << y;
        const auto& s = std::get<SpriteItem>(items[0]);
        EXPECT_EQ(s.proto->name, "fire-station.bldg.json");
        EXPECT_EQ(std::pair(s.x, s.y), std::pair(1, 1));
        EXPECT_EQ(s.color, 0xFFFFFFFFu);
    }
    EXPECT_EQ(at(*fire, 4, 1), Items{}); // intensity 0
    EXPECT_EQ(at(*fire, 6, 1), Items{}); // no fire-safety impact
    // The polluter has only a pollution impact, so it appears on the pollution overlay alone.
    EXPECT_EQ(at(*sampler(OverlayKind::pollution), 6, 1), (Items{{"polluter.bldg.json", 0xFFFFFFFFu}}));
}

} // namespace
} // namespace quarvane::world_view

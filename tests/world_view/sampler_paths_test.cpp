/*
 * Tests SamplerPaths and sort_by_lift. SamplerPaths turns an index of per-tile transit paths, plus
 * an optional query tile, into sprite draw items; sort_by_lift orders draw items by their lift. A
 * fixture builds each sampler from a FrameCity's line, end and arrow prototypes. A helper draws
 * one tile and reduces each sprite to its kind, rotation and colour, so expectations are short
 * strings in draw order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/transit/placed_lot.h"
#include "core/world_view/sampler_paths.h"
#include "frame_fixture.h"

namespace quarvane::world_view {
namespace {

using front_state::VisualPaths;

// "proto-short@rotation lift" per item, proto-short being L (line), E (end) or A (arrow).
std::vector<std::string> run(SamplerPaths& s, std::int32_t x, std::int32_t y) {
    // The sampler appends to this vector. Every item must be a SpriteItem, because std::get throws
    // on any other alternative.
    std::vector<DrawItem> items;
    s.draw(x, y, items);
    std::vector<std::string> out;
    for (const DrawItem& i : items) {
        const auto& sp = std::get<SpriteItem>(i);
        // The kind comes from the prototype name, checked in this order: a name containing "line"
        // is L, otherwise one containing "end" is E, otherwise A.
        const char c = sp.proto->name.find("line") != std::string::npos  ? 'L'
                       : sp.proto->name.find("end") != std::string::npos ? 'E'
                                                                         : 'A';
        // The colour is printed as eight uppercase hex digits, so 0xBF00FF00 reads BF00FF00.
        out.push_back(fmt::format("{}{}@{} {:08X}", c, "", sp.rotation, sp.color));
    }
    return out;
}

using Strings = std::vector<std::string>;

class PathsTest : public ::testing::Test {
protected:
    // Every sampler built here shares the fixture's scratch_ vector. The query tile is the only
    // place arrows are drawn; nullopt means none.
    SamplerPaths sampler(const PathsIndex* paths, std::optional<TilePos> query) {
        return SamplerPaths(
            city_.proto("interactivity/path-line.bldg.json"), city_.proto("path-end.bldg.json"),
            city_.proto("interactivity/frontage-arrow.bldg.json"), city_.front(), paths, query, scratch_);
    }
    // A count of 1 per listed mode is enough to mark a path of that mode on one side of a tile.
    static sim::VisualPathsStub stub(std::initializer_list<TransitMode> modes) {
        sim::VisualPathsStub s;
        for (TransitMode m : modes)
            s.counts_by_mode[m] = 1;
        return s;
    }
    testing::FrameCity city_;
    std::vector<DrawItem> scratch_;
};

TEST_F(PathsTest, LinesAndEndsSortedByLift) {
    VisualPaths paths;
    sim::VisualPathsTile t1; // walk and car leave left, bus right
    t1.lurd[0] = stub({TransitMode::GroundCar, TransitMode::GroundWalk});
    t1.lurd[2] = stub({TransitMode::GroundBus});
    sim::VisualPathsTile t2; // elevated walk up, elevated bus down
    t2.lurd[1] = stub({TransitMode::ElWalk});
    t2.lurd[3] = stub({TransitMode::ElBus});
    sim::VisualPathsTile t3;
    t3.lurd[0] = stub({TransitMode::GroundWalk});
    paths.by_tile = {{TilePos{1, 1}, t1}, {TilePos{2, 1}, t2}, {TilePos{3, 1}, t3}};
    paths.ends_by_mode = {{TilePos{3, 1}, {TransitMode::UnderRail}}};
    // The sampler reads this index, not paths itself, so the index is built only after by_tile and
    // ends_by_mode are filled.
    const PathsIndex index = index_paths(paths);
    auto s = sampler(&index, std::nullopt);
    // Traced from t1 and t2: lurd side 0 comes out at rotation 2, side 2 at rotation 0, and sides
    // 1 and 3 keep their numbers.
    EXPECT_EQ(run(s, 1, 1), (Strings{"L@2 BF00FF00", "L@2 BFFF00FF", "L@0 BFFF5F5F"}));
    EXPECT_EQ(run(s, 2, 1), (Strings{"L@1 BFFFFFFF", "L@3 BFFFFFFF"}));
    // At (3, 1) the underground-rail end comes before the walk line.
    EXPECT_EQ(run(s, 3, 1), (Strings{"E@0 BFFF0000", "L@2 BF00FF00"}));
    EXPECT_TRUE(run(s, 4, 1).empty()); // and with no query tile, no arrows anywhere
}

TEST_F(PathsTest, ArrowsOfAnEmptyLot) {
    // With no path index, only arrows from the query tile can appear.
    auto s = sampler(nullptr, TilePos{5, 5});
    const auto arrows = run(s, 5, 5);
    // A free tile lets walking and pushcarts in from every side: rotation i for side i.
    EXPECT_EQ(arrows, (Strings{"A@0 BF00FF00", "A@1 BF00FF00", "A@2 BF00FF00", "A@3 BF00FF00", "A@0 BF00FFFF",
                               "A@1 BF00FFFF", "A@2 BF00FFFF", "A@3 BF00FFFF"}));
    // Arrows come only from the query tile; its neighbour draws nothing.
    EXPECT_TRUE(run(s, 6, 5).empty());
}

TEST_F(PathsTest, ArrowsOfARotatedLotTurnWithIt) {
    // The depot's one entrance: cars from the left of its first lot tile.
    for (std::uint8_t r = 0; r < 4; ++r) {
        // This clears the previous iteration's depot, so each rotation is placed on an empty spot.
        city_.front().demolish_building(10, 10, false);
        city_.place("depot.bldg.json", 10, 10, r);
        auto s = sampler(nullptr, TilePos{10, 10});
        // The whole rotated footprint of the 2 × 3 depot is swept, so the single arrow is found on
        // whichever lot tile carries it.
        const auto [w, h] = rotated_extent({2, 3}, r);
        Strings all;
        for (std::int32_t y = 10; y < 10 + h; ++y)
            for (std::int32_t x = 10; x < 10 + w; ++x)
                for (const auto& a : run(s, x, y))
                    all.push_back(a);
        // The arrow turns with the lot: r = 3 expects "A@3 BFFF00FF".
        EXPECT_EQ(all, Strings{fmt::format("A@{} BFFF00FF", r)}) << "rotation " << int(r);
    }
}

TEST(PathSort, StableAndNaNStops) {
    // The rotation field carries a tag, so the order after sorting can be read back.
    auto item = [](float lift, std::uint8_t tag) {
        SpriteItem s;
        s.lift = lift;
        s.rotation = tag;
        return DrawItem{s};
    };
    std::vector<DrawItem> items{item(0.5f, 0), item(0.1f, 1), item(0.5f, 2), item(-0.1f, 3), item(0.1f, 4)};
    sort_by_lift(items);
    std::vector<int> order;
    for (const auto& i : items)
        order.push_back(std::get<SpriteItem>(i).rotation);
    // Sorted lifts are -0.1, 0.1, 0.1, 0.5, 0.5. Equal lifts keep their input order, so tag 1
    // stays before 4 and tag 0 before 2.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 0, 2}));
    std::vector<DrawItem> bad{item(0.1f, 0), item(std::numeric_limits<float>::quiet_NaN(), 1)};
    // A NaN lift has no place in the order, and the sort throws instead of returning.
    EXPECT_THROW(sort_by_lift(bad), BrokenInvariant);
}

} // namespace
} // namespace quarvane::world_view

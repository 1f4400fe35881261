/*
 * Tests for the path store, the chunk index, the tile scans and the visual path builder. path_of
 * builds a Path from steps. stored adds an amount to make a StoredPath, and PathsStorage.insert
 * turns that into an id. The chunk index and the scan functions then look the id up in the
 * storage, so a path must be taken out of the index before it is removed from the storage. Broken
 * rules in the code under test throw BrokenInvariant, and invariant_message turns that exception
 * into a string that the tests can compare.
 */
#include "core/base/broken_invariant.h"
#include "core/transit/paths.h"
#include "core/transit/visual_paths.h"

#include "transit_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarvane {
namespace {

using test::M;
using test::path_of;

StoredPath stored(std::vector<PathStep> steps, int32_t amount = 1) {
    return StoredPath{path_of(std::move(steps)), amount};
}

// Runs f and returns the message of the first BrokenInvariant it throws. Any other exception
// passes through. If f finishes normally, it returns a fixed sentinel text, so a test that expects
// a failure sees a clear mismatch.
std::string invariant_message(auto&& f) {
    try {
        f();
    } catch (const BrokenInvariant& e) {
        return e.message();
    }
    return "no broken invariant";
}

// Takes its argument by value and returns it sorted. The ids that the scans and the index return
// come in no fixed order, so the tests sort them before comparing.
std::vector<PathId> sorted(std::vector<PathId> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Freed ids go on a stack. After removing 0 and then 2, the next inserts get 2, then 0, and only
// then a new slot 3. That leaves four slots.
TEST(PathsStorage, ReusesMostRecentlyFreedIdsFirst) {
    PathsStorage s;
    EXPECT_EQ(s.insert(stored({{0, 0, M::GroundWalk}})), 0u);
    EXPECT_EQ(s.insert(stored({{1, 0, M::GroundWalk}})), 1u);
    EXPECT_EQ(s.insert(stored({{2, 0, M::GroundWalk}})), 2u);
    EXPECT_EQ(s.remove(0).path.steps[0].x, 0);
    EXPECT_EQ(s.remove(2).path.steps[0].x, 2);
    EXPECT_EQ(s.insert(stored({{5, 0, M::GroundWalk}})), 2u);
    EXPECT_EQ(s.insert(stored({{6, 0, M::GroundWalk}})), 0u);
    // Both freed ids have been reused, so this insert opens a fourth slot.
    EXPECT_EQ(s.insert(stored({{7, 0, M::GroundWalk}})), 3u);
    EXPECT_EQ(s.get(0).path.steps[0].x, 6);
    EXPECT_EQ(s.get(2).path.steps[0].x, 5);
    EXPECT_EQ(s.slot_count(), 4u);
}

TEST(PathsStorage, BadIdsStopWithTheirReports) {
    PathsStorage s;
    s.insert(stored({{0, 0, M::GroundWalk}}));
    s.remove(0);
    // Removing an id that is already free reports the id itself. A get on that free slot and any
    // access past the last slot give different reports.
    EXPECT_EQ(invariant_message([&] { s.remove(0); }), "Double-free attempt of path ID 0");
    EXPECT_NE(invariant_message([&] { s.get(0); }).find("unexpected empty value"), std::string::npos);
    EXPECT_NE(invariant_message([&] { s.get(7); }).find("index out of range"), std::string::npos);
    EXPECT_NE(invariant_message([&] { s.remove(7); }).find("index out of range"), std::string::npos);
    // A refused removal changes nothing: the id is still free exactly once.
    EXPECT_EQ(s.insert(stored({{1, 1, M::GroundWalk}})), 0u);
    // A second insert finds no free id left and opens slot 1, which shows that the double-free
    // attempt did not push 0 again.
    EXPECT_EQ(s.insert(stored({{1, 1, M::GroundWalk}})), 1u);
}

// Chunks are 64 tiles wide. The expected chunk is the floor of x / 64, so -1 and -64 fall in chunk
// -1 and -65 falls in chunk -2. At the ends of the int32 range, INT32_MIN / 64 is exact and
// INT32_MAX / 64 is 33554431.
TEST(ChunkPos, RoundsTowardMinusInfinity) {
    struct Case {
        int32_t x;
        int32_t chunk;
    };
    for (auto c : {Case{0, 0}, Case{63, 0}, Case{64, 1}, Case{-1, -1}, Case{-64, -1}, Case{-65, -2},
                   Case{INT32_MIN, INT32_MIN / 64}, Case{INT32_MAX, INT32_MAX / 64}}) {
        EXPECT_EQ(ChunkPos::of(c.x, 0).cx, c.chunk) << c.x;
        EXPECT_EQ(ChunkPos::of(0, c.x).cy, c.chunk) << c.x;
    }
}

TEST(PathsByChunk, IndexesEveryChunkOnceAndDropsEmptyChunks) {
    PathsStorage s;
    PathsByChunk index;
    // The two steps of this path lie on either side of x = 0, so the path is listed in chunks (-1,
    // 0) and (0, 0).
    const PathId across = s.insert(stored({{-1, 5, M::GroundWalk}, {0, 5, M::GroundWalk}}));
    index.add_path(s, across);
    // All three steps lie in chunk (0, 0), yet the path is listed there only once, which is why
    // that chunk holds 2 ids and not 4.
    const PathId inside =
        s.insert(stored({{1, 1, M::GroundWalk}, {2, 1, M::GroundWalk}, {2, 2, M::GroundWalk}}));
    index.add_path(s, inside);

    ASSERT_NE(index.chunk({-1, 0}), nullptr);
    ASSERT_NE(index.chunk({0, 0}), nullptr);
    EXPECT_EQ(index.chunk({-1, 0})->size(), 1u);
    EXPECT_EQ(index.chunk({0, 0})->size(), 2u);
    EXPECT_EQ(index.chunk_count(), 2u);

    index.remove_path(s, inside);
    s.remove(inside);
    EXPECT_EQ(index.chunk({0, 0})->size(), 1u);
    index.remove_path(s, across);
    // Removing the last path of a chunk drops the chunk itself, so the count falls to zero rather
    // than leaving empty entries.
    EXPECT_EQ(index.chunk_count(), 0u);
    // On an empty index the removal just returns; the path must still be in the storage.
    index.remove_path(s, across);
    EXPECT_EQ(index.chunk_count(), 0u);
    s.remove(across);
    // Once the path is gone from the storage, removing it from the index reads an empty slot, and
    // the report starts with "unexpected".
    EXPECT_EQ(invariant_message([&] { index.remove_path(s, across); }).substr(0, 10), "unexpected");
}

TEST(PathsByChunk, ThruLotUsesTheRotatedRectangle) {
    PathsStorage s;
    PathsByChunk index;
    // A 2 x 3 footprint at rotation 1 covers 3 columns and 2 rows: x 10..12, y 10..11.
    auto proto = test::lot_proto({2, 3}, {});
    PlacedLot lot{proto, TilePos{10, 10}, 1};
    struct Case {
        std::vector<PathStep> steps;
        bool crosses;
    };
    // A path crosses the lot only if one of its steps lies inside the rectangle. The first case
    // crosses at (12, 11), the far corner, and the fourth crosses at (10, 10), the near corner.
    const std::vector<Case> cases{
        {{{12, 11, M::GroundWalk}, {12, 12, M::GroundWalk}}, true},
        {{{13, 10, M::GroundWalk}, {14, 10, M::GroundWalk}}, false}, // just right of the rectangle
        {{{10, 12, M::GroundWalk}}, false},                          // just below
        {{{9, 9, M::GroundWalk}, {9, 10, M::GroundWalk}, {10, 10, M::GroundWalk}}, true},
        {{{200, 200, M::GroundWalk}}, false}, // another chunk
    };
    std::vector<PathId> expected;
    for (const auto& c : cases) {
        const PathId id = s.insert(stored(c.steps));
        index.add_path(s, id);
        if (c.crosses) expected.push_back(id);
    }
    // Ids are handed out in insertion order (0 through 4), so the expected list, built in the same
    // order, is already sorted.
    EXPECT_EQ(sorted(index.paths_thru_lot(s, lot)), expected);
    // ids_near_rect returns every path indexed in a chunk the rectangle touches. The four paths
    // near (10, 10) share chunk (0, 0) and are all returned whether they cross or not. The path at
    // (200, 200) lies in another chunk and is left out.
    EXPECT_EQ(index.ids_near_rect(lot).size(), 4u);
}

TEST(PathScans, ThruNeedsAStepOnTheTileAndEndsNeedAnEnd) {
    PathsStorage s;
    // Passes around (1, 1): its box holds the tile but no step is on it.
    const PathId around = s.insert(stored({{0, 0, M::GroundWalk},
                                           {1, 0, M::GroundWalk},
                                           {2, 0, M::GroundWalk},
                                           {2, 1, M::GroundWalk},
                                           {2, 2, M::GroundWalk}}));
    const PathId through =
        s.insert(stored({{0, 1, M::GroundWalk}, {1, 1, M::GroundWalk}, {2, 1, M::GroundWalk}}));
    const PathId ends_here = s.insert(stored({{1, 1, M::GroundCar}, {1, 2, M::GroundCar}}));
    const PathId starts_here =
        s.insert(stored({{3, 1, M::GroundCar}, {2, 1, M::GroundCar}, {1, 1, M::GroundCar}}));
    const PathId removed = s.insert(stored({{1, 1, M::GroundWalk}}));
    s.remove(removed);

    // For (1, 1), the matching paths are those with a step on that tile. The path `around` is
    // excluded, and so is the removed path even though its only step was there.
    EXPECT_EQ(sorted(paths_thru_info(s, 1, 1)), (std::vector<PathId>{through, ends_here, starts_here}));
    EXPECT_EQ(sorted(paths_thru_info(s, 2, 1)), (std::vector<PathId>{around, through, starts_here}));
    // paths_end_info matches a path when its first or last step lies in the rectangle. `ends_here`
    // matches by its first step (1, 1) and `starts_here` by its last. `through` has (1, 1) only in
    // the middle and is not matched.
    EXPECT_EQ(sorted(paths_end_info(s, 1, 1, 1, 1)), (std::vector<PathId>{ends_here, starts_here}));
    // A 3 x 1 rectangle from (0, 0) holds the first step of `around`.
    EXPECT_EQ(sorted(paths_end_info(s, 0, 0, 3, 1)), (std::vector<PathId>{around}));
    EXPECT_TRUE(paths_end_info(s, 5, 5, 2, 2).empty());
    // The far corner of a rectangle at the end of the coordinate range does not wrap around.
    EXPECT_TRUE(paths_end_info(s, INT32_MAX, INT32_MAX, 2, 2).empty());
}

// Brace-initialises a VisualPathsStub from mode and count pairs, so that each side in the
// expectations fits on one line.
VisualPathsStub stub(std::initializer_list<std::pair<const TransitMode, uint64_t>> counts) {
    return {counts};
}

TEST(VisualPaths, MovesAreDrawnOnTheSidesTheyCross) {
    PathsStorage s;
    const PathId right = s.insert(stored({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}}, 7));
    const PathId down =
        s.insert(stored({{0, 0, M::GroundWalk}, {0, 0, M::GroundCar}, {0, 1, M::GroundCar}}, 3));
    const PathId single = s.insert(stored({{5, 5, M::GroundBus}}, 2));
    const PathId left_up =
        s.insert(stored({{1, 1, M::GroundTruck}, {0, 1, M::GroundTruck}, {0, 0, M::GroundTruck}}, 1));

    struct Case {
        std::vector<PathId> ids;
        TilePos tile;
        // Per-side counts in left, up, right, down order, as the lurd indices used below.
        std::array<VisualPathsStub, 4> lurd;
    };
    // A move along y counts on the facing sides, a move along x on the far sides: (0,0) -> (1,0) is
    // lurd[0] of (0,0) and lurd[2] of (1,0).
    const std::vector<Case> cases{
        {{right}, {0, 0}, {stub({{M::GroundWalk, 7}}), stub({}), stub({}), stub({})}},
        {{right}, {1, 0}, {stub({}), stub({}), stub({{M::GroundWalk, 7}}), stub({})}},
        {{down}, {0, 0}, {stub({}), stub({}), stub({}), stub({{M::GroundCar, 3}})}},
        {{down}, {0, 1}, {stub({}), stub({{M::GroundCar, 3}}), stub({}), stub({})}},
        {{left_up}, {1, 1}, {stub({}), stub({}), stub({{M::GroundTruck, 1}}), stub({})}},
        {{left_up}, {0, 1}, {stub({{M::GroundTruck, 1}}), stub({{M::GroundTruck, 1}}), stub({}), stub({})}},
        {{left_up}, {0, 0}, {stub({}), stub({}), stub({}), stub({{M::GroundTruck, 1}})}},
        {{right, right}, {1, 0}, {stub({}), stub({}), stub({{M::GroundWalk, 14}}), stub({})}},
        {{right, down}, {0, 0}, {stub({{M::GroundWalk, 7}}), stub({}), stub({}), stub({{M::GroundCar, 3}})}},
    };
    // Each case builds from scratch and checks one tile, with the tile printed when a check fails.
    for (const auto& c : cases) {
        const VisualPaths v = visual_paths_build(s, c.ids);
        ASSERT_TRUE(v.by_tile.contains(c.tile)) << c.tile.x << "," << c.tile.y;
        EXPECT_EQ(v.by_tile.at(c.tile).lurd, c.lurd) << c.tile.x << "," << c.tile.y;
    }

    // A step that only changes mode draws no side. The path's ends still record their modes: the
    // first step's mode at (0, 0) and the last step's mode at (0, 1). That gives only the two
    // tiles of the real move.
    const VisualPaths d = visual_paths_build(s, std::vector<PathId>{down});
    EXPECT_EQ(d.ends_by_mode.at(TilePos{0, 0}), std::set<TransitMode>{M::GroundWalk});
    EXPECT_EQ(d.ends_by_mode.at(TilePos{0, 1}), std::set<TransitMode>{M::GroundCar});
    EXPECT_EQ(d.by_tile.size(), 2u);

    // A path with a single step makes no move, so it adds nothing to by_tile and only marks its
    // end.
    const VisualPaths one = visual_paths_build(s, std::vector<PathId>{single});
    EXPECT_TRUE(one.by_tile.empty());
    EXPECT_EQ(one.ends_by_mode.at(TilePos{5, 5}), std::set<TransitMode>{M::GroundBus});

    // The order of the ids does not matter.
    EXPECT_EQ(visual_paths_build(s, std::vector<PathId>{right, down, left_up}),
              visual_paths_build(s, std::vector<PathId>{left_up, right, down}));
}

// An amount of -1 is expected to show up as 0xFFFFFFFF in the 64-bit count. That is its 32-bit
// unsigned pattern, not a sign-extended value.
TEST(VisualPaths, NegativeAmountsSumAsTheirUnsignedPattern) {
    PathsStorage s;
    const PathId id = s.insert(stored({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}}, -1));
    const VisualPaths v = visual_paths_build(s, std::vector<PathId>{id});
    EXPECT_EQ(v.by_tile.at(TilePos{0, 0}).lurd[0].counts_by_mode.at(M::GroundWalk), 0xFFFFFFFFull);
}

} // namespace
} // namespace quarvane

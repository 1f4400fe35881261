/*
 * Checks TileRect walking order and containment at the int32 limits, and how clipped_offset and
 * wrapped_offset behave at the edges of the coordinate range.
 */
#include "core/base/tile_offset.h"
#include "core/base/tile_rect.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quarvane {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Collects the tiles in the order for_each visits them.
std::vector<TilePos> walk(TileRect r) {
    std::vector<TilePos> out;
    r.for_each([&](TilePos t) { out.push_back(t); });
    return out;
}

TEST(TileRect, WalksRowsThenColumnsAndClipsAtTheEndOfTheRange) {
    struct Case {
        const char* what;
        TileRect rect;
        std::vector<TilePos> tiles;
    };
    // A rect is its smallest corner, then its width in x, then its height in y. Starting at kMax -
    // 1 with width 3 gives only two tiles, because the range ends at kMax.
    const Case cases[] = {
        {"rows from the smallest y, each from the smallest x",
         {{-1, 5}, 2, 2},
         {{-1, 5}, {0, 5}, {-1, 6}, {0, 6}}},
        {"empty", {{0, 0}, 0, 3}, {}},
        {"clipped at the largest x", {{kMax - 1, 0}, 3, 1}, {{kMax - 1, 0}, {kMax, 0}}},
        {"clipped at the largest y", {{0, kMax}, 1, 2}, {{0, kMax}}},
        {"the smallest corner is inside", {{kMin, kMin}, 1, 1}, {{kMin, kMin}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.rect), c.tiles) << c.what;
        for (const TilePos t : c.tiles)
            EXPECT_TRUE(c.rect.contains(t)) << c.what;
    }
    // The part of the rect past kMax is dropped, not wrapped round to kMin.
    EXPECT_FALSE((TileRect{{kMax, 0}, 2, 1}.contains({kMin, 0}))) << "no wrapping";
}

TEST(TileOffsets, ClippedAndWrappedDifferOnlyAtTheEnds) {
    // Inside the range the two agree; past an end, clipped_offset gives nullopt while
    // wrapped_offset wraps to the other end.
    EXPECT_EQ(clipped_offset({3, 4}, -1, 2), (TilePos{2, 6}));
    EXPECT_EQ(wrapped_offset({3, 4}, -1, 2), (TilePos{2, 6}));
    EXPECT_EQ(clipped_offset({kMax, 0}, 1, 0), std::nullopt);
    EXPECT_EQ(clipped_offset({0, kMin}, 0, -1), std::nullopt);
    EXPECT_EQ(wrapped_offset({kMax, 0}, 1, 0), (TilePos{kMin, 0}));
}

} // namespace
} // namespace quarvane

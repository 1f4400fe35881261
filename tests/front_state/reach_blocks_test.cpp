/*
 * Tests ReachBlocks, an index kept beside a VisualUtilNetworks membership table. After every
 * change, network_near and is_member must answer each tile of a square as the table's own search
 * does. The index kept step by step must also equal one rebuilt from the whole table. The cases
 * include tiles on both sides of block edges, coordinates wrapping at the ends of the int32 range,
 * repeated joins and leaves, and a long pseudo-random history. The last test checks that
 * FrontState keeps the index in step with its utility networks, both directly and after a snapshot
 * is loaded into a fresh front state.
 */
#include "core/front_state/reach_blocks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/tile_offset.h"
#include "tests/front_state/front_harness.h"

namespace quarvane::front_state {
namespace {

// A membership table and its index, changed together the way the front state changes them.
struct Kept {
    // Membership table, tile to network id, plus the network totals that network_near consults.
    VisualUtilNetworks networks;
    // Index over the table's tiles, kept in step through set.
    ReachBlocks blocks;

    // Touches the index only when membership itself changes. A tile moving to another id
    // (insert_or_assign returns false) keeps its index entry, and erasing an absent tile removes
    // nothing.
    void set(TilePos t, std::optional<std::uint64_t> id) {
        if (id) {
            if (networks.by_tile.insert_or_assign(t, *id).second) blocks.add(t);
        } else if (networks.by_tile.erase(t) != 0) {
            blocks.remove(t);
        }
    }
};

// Every tile of the square of side 2 × r + 1 around `centre` (wrapping) gets the same answer from the
// index as from the membership table's own search.
void expect_same_answers(const Kept& k, TilePos centre, int r) {
    // Probes (2r+1)² tiles, 625 for r = 12.
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            // wrapped_offset wraps, so a centre at (INT32_MAX, INT32_MIN) probes tiles across both
            // ends of the range.
            const TilePos t = wrapped_offset(centre, dx, dy);
            ASSERT_EQ(k.blocks.network_near(k.networks, t), k.networks.network_near(t))
                << "tile (" << t.x << ", " << t.y << ")";
            ASSERT_EQ(k.blocks.is_member(t), k.networks.by_tile.contains(t))
                << "tile (" << t.x << ", " << t.y << ")";
        }
    }
}

struct Change {
    TilePos tile;
    std::optional<std::uint64_t> id; // none: the tile leaves
};

TEST(ReachBlocks, AnswersAsTheSearchAfterEveryChange) {
    struct Case {
        std::string name;
        TilePos centre; // where the answers are compared
        std::vector<Change> changes;
    };
    // Networks 0 and 1 have totals; id 9 has none, so its tiles are passed over.
    const std::vector<Case> cases = {
        {"two networks at equal distance: the first offset wins",
         {10, 10},
         {{{10, 9}, 1}, {{11, 10}, 0}, {{10, 10}, 9}, {{10, 10}, std::nullopt}, {{11, 10}, std::nullopt}}},
        {"members on both sides of block edges, around zero",
         {0, 0},
         {{{-1, -1}, 0},
          {{7, 0}, 1},
          {{8, 0}, 0},
          {{0, -9}, 1},
          {{-4, 3}, 9},
          {{7, 0}, std::nullopt},
          {{-1, -1}, 1},
          {{8, 0}, std::nullopt}}},
        {"reach wrapping at the ends of the range",
         {INT32_MAX, INT32_MIN},
         {{{INT32_MIN, INT32_MAX}, 0},
          {{INT32_MAX - 1, INT32_MIN + 2}, 1},
          {{INT32_MIN + 1, INT32_MIN}, 9},
          {{INT32_MIN, INT32_MAX}, std::nullopt}}},
        {"a tile that leaves twice, or joins twice, counts once",
         {40, -40},
         {{{40, -40}, 0},
          {{40, -40}, 1},
          {{40, -40}, std::nullopt},
          {{40, -40}, std::nullopt},
          {{41, -40}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kept k;
        k.networks.networks = {{10, 1}, {20, 2}};
        for (const Change& change : c.changes) {
            k.set(change.tile, change.id);
            expect_same_answers(k, c.centre, 12);
            // Comparing with a full rebuild catches stale entries that lie outside the probed
            // square.
            ReachBlocks rebuilt;
            rebuilt.rebuild(k.networks.by_tile);
            EXPECT_EQ(rebuilt, k.blocks) << "kept step by step as built from the whole table";
        }
        // Replays every change as a removal, repeats included, so each tile leaves at least once.
        for (const Change& change : c.changes)
            k.set(change.tile, std::nullopt);
        EXPECT_EQ(k.blocks, ReachBlocks{}) << "nothing stays once every member has left";
    }
}

TEST(ReachBlocks, AnswersAsTheSearchThroughALongRandomHistory) {
    Kept k;
    k.networks.networks = {{10, 1}, {20, 2}, {30, 3}};
    // The fixed seed makes the 3000-step history identical on every run.
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps 31 of the high bits of the 64-bit linear congruential state.
        return static_cast<std::uint32_t>(state >> 33);
    };
    for (int step = 0; step < 3000; ++step) {
        // Tiles fall in [-20, 19] on both axes, 1600 tiles in all, so 3000 steps revisit many
        // tiles.
        const TilePos t{static_cast<std::int32_t>(next() % 40) - 20,
                        static_cast<std::int32_t>(next() % 40) - 20};
        // Roll 0, one time in five, removes the tile. Rolls 1 to 4 assign ids 0 to 3.
        const std::uint32_t roll = next() % 5;
        k.set(t, roll == 0 ? std::nullopt : std::optional<std::uint64_t>(roll - 1)); // id 3 has no totals
    }
    // A radius of 26 reaches past the ±20 area where members can be.
    expect_same_answers(k, {0, 0}, 26);
    ReachBlocks rebuilt;
    rebuilt.rebuild(k.networks.by_tile);
    EXPECT_EQ(rebuilt, k.blocks);
}

TEST(ReachBlocks, TheFrontStateKeepsItsIndexWithItsNetworks) {
    using I = InfoUpdate;
    // The second pass takes the index from a fresh front state loaded from an overlay snapshot, so
    // loading must rebuild it too.
    for (const bool through_load : {false, true}) {
        SCOPED_TRACE(through_load);
        testing::Harness h;
        h.info(I::UtilNetworkUpdate{UtilId::Water, 0, 10, 1});
        for (const TilePos t : {TilePos{3, 3}, TilePos{4, 3}, TilePos{12, 3}, TilePos{-5, 8}})
            h.info(I::UtilNetworkAt{t, UtilId::Water, 0});
        // Drops a member, drops a tile that never joined, and re-sends an unchanged membership.
        h.info(I::UtilNetworkAt{{4, 3}, UtilId::Water, std::nullopt});
        h.info(I::UtilNetworkAt{{50, 50}, UtilId::Water, std::nullopt});
        h.info(I::UtilNetworkAt{{12, 3}, UtilId::Water, 0});
        h.front->drain_sim_messages();
        const FrontState* front = &*h.front;
        testing::Harness fresh;
        if (through_load) {
            fresh.front->load_save(h.front->snapshot_front_data(true), true, false);
            front = &*fresh.front;
        }
        const VisualUtilNetworks& networks = front->util_networks(UtilId::Water);
        ReachBlocks rebuilt;
        rebuilt.rebuild(networks.by_tile);
        EXPECT_EQ(front->util_reach_blocks(UtilId::Water), rebuilt);
        // Sewer never received an update, so its index is empty.
        EXPECT_EQ(front->util_reach_blocks(UtilId::Sewer), ReachBlocks{});
        for (std::int32_t y = -2; y <= 12; ++y)
            for (std::int32_t x = -10; x <= 18; ++x)
                ASSERT_EQ(front->util_reach_blocks(UtilId::Water).network_near(networks, {x, y}),
                          networks.network_near({x, y}));
    }
}

} // namespace
} // namespace quarvane::front_state

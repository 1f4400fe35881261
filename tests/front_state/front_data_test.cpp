#include "core/front_state/front_data.h"
#include "core/utilities/reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quarvane::front_state {
namespace {

TEST(NetworkLookups, NearOffsetsAreTheHeapSortedCircleInItsFixedOrder) {
    // The order is that of a max-heap on dx² + dy² alone, sorted ascending: ties do not follow any
    // simple rule, so the whole list is pinned.
    const std::vector<std::pair<int, int>> expected = {
        {0, 0},   {0, -1},  {1, 0},  {0, 1},  {-1, 0}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {0, 2},
        {0, -2},  {2, 0},   {-2, 0}, {1, -2}, {-1, 2}, {-2, 1}, {1, 2},   {2, -1}, {2, 1}, {-1, -2},
        {-2, -1}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2},  {0, 3},  {3, 0},   {0, -3}, {-3, 0}};
    std::vector<std::pair<int, int>> actual;
    for (const ReachOffset& o : reach_list)
        actual.emplace_back(o.dx, o.dy);
    EXPECT_EQ(actual, expected);
}

TEST(NetworkLookups, NetworkAtNeedsAKnownIdWithTotals) {
    VisualUtilNetworks n;
    EXPECT_EQ(n.network_at({0, 0}), nullptr);
    EXPECT_EQ(n.network_near({0, 0}), nullptr);

    n.networks = {{10, 1}, {20, 2}, {30, 3}};
    n.by_tile = {{{0, 0}, 5}, {{4, 4}, 1}};
    EXPECT_EQ(n.network_at({0, 0}), nullptr) << "id 5 lies beyond the three networks";
    EXPECT_EQ(n.network_at({9, 9}), nullptr);
    ASSERT_NE(n.network_at({4, 4}), nullptr);
    EXPECT_EQ(*n.network_at({4, 4}), (VisualUtilNetwork{20, 2}));
}

TEST(NetworkLookups, NetworkNearTakesTheFirstOffsetThatYieldsANetwork) {
    VisualUtilNetworks n;
    n.networks = {{10, 1}, {20, 2}, {30, 3}};
    // (1,0) and (0,-1) both have a network; (0,-1) comes first in the order.
    n.by_tile = {{{11, 10}, 1}, {{10, 9}, 2}};
    ASSERT_NE(n.network_near({10, 10}), nullptr);
    EXPECT_EQ(*n.network_near({10, 10}), (VisualUtilNetwork{30, 3}));

    // The tile itself with an id beyond the list is passed over for its neighbours.
    n.by_tile[{10, 10}] = 7;
    EXPECT_EQ(*n.network_near({10, 10}), (VisualUtilNetwork{30, 3}));
    n.by_tile[{10, 10}] = 0;
    EXPECT_EQ(*n.network_near({10, 10}), (VisualUtilNetwork{10, 1}));

    // Farther than three tiles: nothing.
    EXPECT_EQ(n.network_near({10, 14}), nullptr);
    EXPECT_NE(n.network_near({10, 13}), nullptr);
}

TEST(NetworkLookups, NeighboursWrapAtTheEdgeOfTheCoordinateRange) {
    VisualUtilNetworks n;
    n.networks = {{1, 1}};
    n.by_tile = {{{INT32_MIN, 0}, 0}};
    EXPECT_NE(n.network_near({INT32_MAX, 0}), nullptr);
}

} // namespace
} // namespace quarvane::front_state

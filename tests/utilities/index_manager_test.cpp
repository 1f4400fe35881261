/*
 * Checks how IndexManager hands out NetworkIds. Fresh ids count up from 0. Destroying a NetworkId
 * puts its id back on a free list, and the next allocation takes the id that was returned most
 * recently.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/utilities/index_manager.h"

namespace quarvane {
namespace {

TEST(IndexManager, ReusesTheMostRecentlyReturnedIdFirst) {
    auto m = IndexManager::create();
    std::optional<NetworkId> a = m->allocate(), b = m->allocate(), c = m->allocate();
    EXPECT_EQ(a->value(), 0u);
    EXPECT_EQ(b->value(), 1u);
    EXPECT_EQ(c->value(), 2u);
    c.reset();
    a.reset();
    // Freed ids are listed in the order they came back. c was reset before a, so 2 comes before 0,
    // and the next allocation takes 0 from the back.
    EXPECT_EQ(m->free_ids(), (std::vector<std::uint64_t>{2, 0}));
    NetworkId d = m->allocate();
    NetworkId e = m->allocate();
    EXPECT_EQ(d.value(), 0u);
    EXPECT_EQ(e.value(), 2u);
    EXPECT_EQ(m->allocate().value(), 3u); // a temporary: goes straight back
    EXPECT_EQ(m->free_ids(), (std::vector<std::uint64_t>{3}));
}

TEST(IndexManager, MovedIdsAreReturnedOnce) {
    auto m = IndexManager::create();
    NetworkId a = m->allocate();
    // A move hands the id over without returning it. When c is overwritten, only c's own id
    // reaches the free list.
    NetworkId b = std::move(a);
    NetworkId c = m->allocate();
    c = std::move(b); // c's own id 1 goes back; 0 now lives in c
    EXPECT_EQ(m->free_ids(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(c.value(), 0u);
}

} // namespace
} // namespace quarvane

/*
 * Checks that broken_invariant throws a BrokenInvariant whose what() returns the exact message it
 * was given.
 */
#include "core/base/broken_invariant.h"

#include <gtest/gtest.h>

namespace quarvane {
namespace {

TEST(BrokenInvariant, CarriesItsMessage) {
    try {
        broken_invariant("index 4 out of range 3");
        FAIL() << "broken_invariant returned";
    } catch (const BrokenInvariant& e) {
        EXPECT_STREQ(e.what(), "index 4 out of range 3");
    }
}

} // namespace
} // namespace quarvane

/*
 * Checks only that the explore header compiles and that the test binary links.
 */
#include "core/transit/explore.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { SUCCEED(); }

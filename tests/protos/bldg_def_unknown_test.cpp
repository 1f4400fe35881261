// Unknown members of a building definition are checked but not built, however large.
#include "core/protos/bldg_def.h"
#include "tests/base/count_allocations.h" // this program's operator new

#include <string>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

const std::string kLot =
    R"("transit": {"thru": [{"modes": ["GroundWalk"], "connectivity": [" 1 ", "1 1", " 1 "], "speed_mul": 1}], "transfers": []})";

TEST(BldgDefUnknownMembers, AreSkippedWithoutBuildingTheirValues) {
    const std::pair<std::string, std::string> bulky[] = {
        {"[", "1, "},
        {"[", "{\"a\": \"text\", \"b\": [null, true, 2.5]}, "},
        {"[", "\"\\u00e9\\ud83d\\ude00 escaped\", "},
    };
    for (const auto& [open, item] : bulky) {
        std::string text = "{\"footprint\": [1, 1], \"unknown\": " + open;
        while (text.size() < 900'000)
            text += item;
        text += "0], \"cost-to-build\": 5, " + kLot + "}";
        std::size_t allocated = 0;
        std::expected<BldgDef, std::string> def;
        {
            test_support::CountAllocations count;
            def = decode_bldg_def(text);
            allocated = count.bytes();
        }
        ASSERT_TRUE(def) << def.error();
        EXPECT_EQ(def->cost_to_build, 5u);
        // The definition itself (its lot and grids) takes a few kilobytes; the unknown member none.
        EXPECT_LT(allocated, 64 * 1024u) << item;
    }
    // Checked as before: a fault inside the unknown member is still the file's error.
    const auto bad = decode_bldg_def("{\"footprint\": [1, 1], \"unknown\": [\"\\ud800\"], " + kLot + "}");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("unexpected end of hex escape"), std::string::npos) << bad.error();
}

} // namespace
} // namespace quarvane

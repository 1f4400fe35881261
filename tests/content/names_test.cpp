// The names a player reads: every prototype goes by a name of its own in the build menu's tooltips and
// the tile information, never by its definition's file name.
#include "core/game_control/proto_queries.h"
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarvane::content {
namespace {

// What a file name gives away: the definition's extension (any prototype's, not only its own).
bool shows_a_file_name(std::string_view text) {
    return text.find(".json") != std::string_view::npos || text.find(".bldg") != std::string_view::npos;
}

TEST(Names, NoTooltipOrTileInformationShowsAFileName) {
    // Every prototype, network pieces and decorations included: the tile information shows the name of
    // whatever covers a tile, and a build-menu tooltip the info text of what it places.
    const AllProtos& protos = installed_protos();
    ASSERT_FALSE(protos.protos.empty());
    for (const BldgProtoRef& proto : protos.protos) {
        if (!proto) continue;
        EXPECT_FALSE(proto->friendly_name.empty()) << proto->name;
        // A name of its own holds no folder either ("$5/mo" is the tooltip's, not the name's).
        EXPECT_FALSE(shows_a_file_name(proto->friendly_name) ||
                     proto->friendly_name.find('/') != std::string::npos)
            << proto->name << " is shown as '" << proto->friendly_name << "'";
        const std::string tooltip = game_control::proto_info_text(*proto);
        EXPECT_FALSE(shows_a_file_name(tooltip)) << proto->name << "'s tooltip reads '" << tooltip << "'";
    }
}

TEST(Names, TheRoadToolsTooltipAndARoadTileReadRoad) {
    const BldgProtoRef road = installed_protos().find("roads/road.x.bldg.json");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->friendly_name, "Road");
    EXPECT_TRUE(game_control::proto_info_text(*road).starts_with("Road, $"))
        << game_control::proto_info_text(*road);
}

} // namespace
} // namespace quarvane::content

// The build menus as a player meets them: every button of a menu places something the others do not,
// so no two read alike, and none repeats the tool that the menu always carries (the road, rail and
// conduit tools have buttons of their own).
#include "core/game_control/proto_queries.h"
#include "core/protos/load_protos.h"
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::content {
namespace {

using game_control::ProtoList;

struct Menu {
    const char* name;
    std::vector<std::string> items;   // the prototypes the game makes buttons for
    std::optional<std::string> fixed; // the prototype of the menu's own tool button
};

std::vector<Menu> build_menus(const AllProtos& protos) {
    const auto list = [&](ProtoList which) { return game_control::proto_name_list(protos, which).strings; };
    const auto providing = [&](std::int64_t kind) {
        return game_control::proto_names_providing(protos, kind).strings;
    };
    const auto conduit = [](std::int64_t kind) {
        return std::string(game_control::conduit_proto_name_of_kind(kind));
    };
    return {
        {"water", providing(0), conduit(0)},
        {"sewer", providing(1), conduit(1)},
        {"power", providing(2), conduit(2)},
        {"fire", list(ProtoList::FireSafety), std::nullopt},
        {"health", list(ProtoList::Healthcare), std::nullopt},
        {"crime safety", list(ProtoList::CrimeSafety), std::nullopt},
        {"education", list(ProtoList::Education), std::nullopt},
        {"roads", list(ProtoList::RoadMenu), std::string("roads/road.x.bldg.json")},
        {"subways", list(ProtoList::SubwayMenu), std::string("subway/subway-rail.x.bldg.json")},
    };
}

TEST(ToolMenus, NoTwoButtonsOfAMenuPlaceTheSameOrReadAlike) {
    const AllProtos& protos = installed_protos();
    for (const Menu& menu : build_menus(protos)) {
        SCOPED_TRACE(menu.name);
        // What a button's tooltip reads, and which button reads it first.
        std::map<std::string, std::string> tooltips;
        const auto add = [&](const std::string& name, const char* what) {
            const BldgProtoRef proto = protos.find(name);
            ASSERT_NE(proto, nullptr) << name;
            const std::string text = game_control::proto_info_text(*proto);
            const auto [at, added] = tooltips.emplace(text, name);
            EXPECT_TRUE(added) << what << " " << name << " reads \"" << text << "\" like " << at->second;
        };
        if (menu.fixed) add(*menu.fixed, "the menu's own tool");
        for (const std::string& item : menu.items)
            add(item, "the button of");
    }
}

} // namespace
} // namespace quarvane::content

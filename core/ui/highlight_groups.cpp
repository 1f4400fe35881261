/*
 * Maps each tutorial highlight group number to a fixed list of node names, and switches the
 * tutorial highlight of all of a group's named nodes on or off together. Group numbers index the
 * table directly, and one name can appear in several groups.
 */
#include "core/ui/highlight_groups.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace quarvane {

namespace {

using Group = std::initializer_list<std::string_view>;

// Group N is entry N. Listing more groups than kHighlightGroupCount fails to compile, and listing
// fewer leaves empty trailing groups.
const std::array<Group, kHighlightGroupCount> kGroups{{
    {"tools - utils", "tools - utils - power", "tools - utils - power - small coal plant"},
    {"tools - utils", "tools - utils - water", "tools - utils - water - small water tower"},
    {"tools - utils", "tools - utils - sewer", "tools - utils - sewer - sewer plant"},
    {"tools - zones", "tools - zones - industrial"},
    {"tools - zones", "tools - zones - residential", "views - aoe", "views - aoe - pollution"},
    {"tools - zones", "tools - zones - commercial", "views - aoe", "views - aoe - pollution"},
    {"tools - utils", "tools - utils - power", "tools - utils - power - item"},
    {"tools - utils", "tools - utils - water", "tools - utils - water - item"},
    {"tools - utils", "tools - utils - sewer", "tools - utils - sewer - item"},
    {"miscs - time=3"},
    {"tools - query", "tools - transit"},
    {"treasury - tutorial balancing highlight"},
    {"tools - civic", "tools - civic - fire", "treasury - tutorial balancing highlight"},
}};

} // namespace

void set_highlight_group(std::uint8_t group, UiState& ui, bool on) {
    if (group >= kGroups.size()) return;
    // Names that have no node are skipped. A name repeated within a group is simply set twice.
    for (std::string_view name : kGroups[group])
        if (auto index = ui.lookup(name)) ui.set_tutorial_highlight(*index, on);
}

} // namespace quarvane

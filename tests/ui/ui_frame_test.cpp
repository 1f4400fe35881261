// What a frame reuses: the children of each node that copies follow, the placements found once and
// seen again by hit tests, and the nodes a scrolled list leaves undrawn.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/ui_state.h"
#include "ui_test_util.h"

namespace quarvane {
namespace {

using draw::PixelRect;
using test::at;
using test::button;
using test::drain;
using test::kT0;
using test::only;
using test::px_area;
using test::ui_from;

std::vector<draw::Command> frame(UiState& ui, UiClock::time_point now = kT0) {
    ui.resize_and_draw(1920, 1080, now);
    return drain(ui.draw_queue());
}

std::vector<std::string> names(const UiState& ui, const std::vector<std::size_t>& indices) {
    std::vector<std::string> out;
    for (std::size_t i : indices)
        out.push_back(ui.name(i));
    return out;
}

TEST(UiFrame, CopiesFollowTheTreeDepthFirstInIndexOrder) {
    // Names sort "row - a" before "row - b", whatever the order of definition; a node placed in the
    // prototype later (a copy given it as parent) comes after the defined ones.
    auto ui = ui_from("{\"list\": AutoStacker()," + button("row", "within: \"list\", " + at(0, 100, 0, 20)) +
                      button("row - b", "within: \"row\"") + button("row - b - y", "within: \"row - b\"") +
                      button("row - a", "within: \"row\"") + button("row - a - x", "within: \"row - a\"") +
                      button("row - a - w", "within: \"row - a\"") + "}");
    const std::size_t row = ui->index_of("row");
    ui->instantiate(ui->index_of("row - b - y"), " late", row);
    EXPECT_EQ(names(*ui, ui->children(row)),
              (std::vector<std::string>{"row - a", "row - b", "row - b - y late"}));

    const std::size_t count = ui->node_count();
    const std::size_t copy = ui->instantiate(row, " 1");
    EXPECT_EQ(copy, count);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"row 1", "list"},
        {"row - a 1", "row 1"},
        {"row - a - w 1", "row - a 1"},
        {"row - a - x 1", "row - a 1"},
        {"row - b 1", "row 1"},
        {"row - b - y 1", "row - b 1"},
        {"row - b - y late 1", "row 1"},
    };
    ASSERT_EQ(ui->node_count(), count + expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const std::size_t n = count + k;
        EXPECT_EQ(ui->name(n), expected[k].first) << k;
        ASSERT_TRUE(ui->tree(n).parent) << k;
        EXPECT_EQ(ui->name(*ui->tree(n).parent), expected[k].second) << k;
    }
    EXPECT_EQ(names(*ui, ui->children(copy)),
              (std::vector<std::string>{"row - a 1", "row - b 1", "row - b - y late 1"}));
    EXPECT_EQ(names(*ui, ui->children(ui->index_of("list"))), (std::vector<std::string>{"row", "row 1"}));

    // A copy of the copy is the same tree again, and the prototype's own children are untouched.
    const std::size_t again = ui->instantiate(copy, " 2", ui->index_of("list"));
    EXPECT_EQ(names(*ui, ui->children(again)),
              (std::vector<std::string>{"row - a 1 2", "row - b 1 2", "row - b - y late 1 2"}));
    EXPECT_EQ(names(*ui, ui->children(row)),
              (std::vector<std::string>{"row - a", "row - b", "row - b - y late"}));
}

// Each change that moves a node is seen by the next hit test, with no draw in between.
TEST(UiFrame, HitTestsSeeEveryChangeThatMovesANode) {
    const std::string text =
        "{" +
        button("grows", "default: (area: " + px_area(0, 10, 0, 10) +
                            "), while_active: (area: " + px_area(0, 50, 0, 10) + ")") +
        button("hover grows", "default: (area: " + px_area(0, 10, 100, 10) +
                                  "), while_hovered: (area: " + px_area(0, 50, 100, 10) + ")") +
        button("frac", "default: (area: " + test::area(0, 0, 0.01, 0, 0, 200, 0, 10) + ")") +
        "\"column\": AutoStacker()," + button("first", "within: \"column\", " + at(300, 10, 0, 30)) +
        button("second", "within: \"column\", ordering: 1, " + at(300, 10, 0, 30)) +
        button("box", "allow_clicks_thru: true, " + at(400, 10, 0, 30)) +
        "\"scroller\": AutoStacker(within: \"box\", behavior: VerticalScroll)," +
        button("upper", "within: \"scroller\", allow_clicks_thru: true, " + at(0, 10, 0, 30)) +
        button("lower", "within: \"scroller\", ordering: 1, " + at(0, 10, 0, 30)) + "}";
    const struct {
        const char* what;
        std::function<void(UiState&)> change;
        std::int32_t x, y;
        const char* hit_after; // not hit there before the change
    } cases[] = {
        {"active area", [](UiState& ui) { ui.set_active(ui.index_of("grows"), true); }, 30, 5, "grows"},
        {"through the node itself", [](UiState& ui) { ui.node(ui.index_of("grows")).set_active(true); }, 30,
         5, "grows"},
        {"hovered area", [](UiState& ui) { ui.hover(5, 105); }, 30, 105, "hover grows"},
        {"width", [](UiState& ui) { ui.set_frac_width(ui.index_of("frac"), 0.5); }, 500, 205, "frac"},
        {"zoom", [](UiState& ui) { ui.zoom().set_level(-8); }, 15, 5, "grows"},
        {"hidden sibling closes the gap", [](UiState& ui) { ui.set_shown(ui.index_of("first"), false); }, 305,
         5, "second"},
        {"scrolled", [](UiState& ui) { ui.scroll(405, 5, 1.0); }, 405, 5, "lower"},
    };
    for (const auto& c : cases) {
        auto ui = ui_from(text);
        frame(*ui);
        EXPECT_NE(ui->hit_test(c.x, c.y), ui->lookup(c.hit_after)) << c.what;
        c.change(*ui);
        EXPECT_EQ(ui->hit_test(c.x, c.y), ui->lookup(c.hit_after)) << c.what;
    }
}

// A panel 100 pixels high that clips a column of rows: row 3 starts on its bottom edge, rows 4 and 5
// below it. Row 5's label hangs far above its row, and one node lies off the screen.
std::string list_ui(const std::string& behavior) {
    std::string text =
        "{" + button("panel", "clip_contents: true, allow_clicks_thru: true, " + at(0, 200, 0, 100)) +
        "\"list\": AutoStacker(within: \"panel\", behavior: " + behavior + ")," +
        button("zz off screen",
               "z: 9, default: (area: " + px_area(3000, 10, 0, 10) + ", fill_color: (9, 0, 0, 255))");
    const int heights[] = {32, 34, 34, 4, 34, 34};
    for (int i = 0; i < 6; ++i) {
        text +=
            button("row " + std::to_string(i), "within: \"list\", ordering: " + std::to_string(i) +
                                                   ", default: (area: " + px_area(0, 200, 0, heights[i]) +
                                                   ", fill_color: (" + std::to_string(i) + ", 0, 0, 255))");
    }
    text += button("row 5 - label", "within: \"row 5\", z: 1, text: \"up here\", default: (area: " +
                                        px_area(0, 50, -100, 10) + ")");
    return text + "}";
}

std::vector<std::string> culled(const UiState& ui) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ui.node_count(); ++i)
        if (ui.culled_at_last_draw(i)) out.push_back(ui.name(i));
    return out;
}

std::vector<int> filled_rows(const std::vector<draw::Command>& cmds) {
    std::vector<int> out;
    for (const auto& fill : only<draw::FillRect>(cmds))
        if (fill.color.a == 255) out.push_back(fill.color.r);
    return out;
}

TEST(UiFrame, NodesWhollyOutsideTheirClipAreLeftUndrawn) {
    auto ui = ui_from(list_ui("SimpleDown"));
    // Rows at 0, 32, 66 and 100 (touching the edge, which the queue keeps) are drawn; rows at 104 and
    // 138 are not, but the label of the last reaches up into the panel.
    auto cmds = frame(*ui);
    EXPECT_EQ(culled(*ui), (std::vector<std::string>{"row 4", "row 5", "zz off screen"}));
    EXPECT_EQ(filled_rows(cmds), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(only<draw::DrawText>(cmds).size(), 1u);
    EXPECT_EQ(only<draw::DrawText>(cmds)[0].rect, (PixelRect{0, 50, 38, 10}));
    // The queue ends with the clip of the last node, drawn or not: the screen of the one off it.
    EXPECT_TRUE(!cmds.empty() && std::holds_alternative<draw::SetClip>(cmds.back()));
    EXPECT_EQ(ui->draw_queue().clip(), (PixelRect{0, 1920, 0, 1080}));

    // A highlighted row outside the clip still draws: its pulsing outline reaches over the edge.
    ui->set_tutorial_highlight(ui->index_of("row 4"), true);
    cmds = frame(*ui);
    EXPECT_EQ(culled(*ui), (std::vector<std::string>{"row 5", "zz off screen"}));
    ASSERT_EQ(only<draw::DrawRectOutline>(cmds).size(), 1u);
    EXPECT_LT(only<draw::DrawRectOutline>(cmds)[0].rect.y, 100);
    EXPECT_EQ(filled_rows(cmds), (std::vector<int>{0, 1, 2, 3}));
}

TEST(UiFrame, ScrollingChangesWhichRowsAreLeftUndrawn) {
    auto ui = ui_from(list_ui("VerticalScroll"));
    frame(*ui);
    EXPECT_EQ(culled(*ui), (std::vector<std::string>{"row 4", "row 5", "zz off screen"}));
    // Content 172 pixels in 100: scrolled to the end, every row moves up by 72.
    ASSERT_TRUE(ui->scroll(10, 10, 1.0));
    const auto cmds = frame(*ui);
    EXPECT_EQ(culled(*ui), (std::vector<std::string>{"row 0", "row 1", "row 5 - label", "zz off screen"}));
    EXPECT_EQ(filled_rows(cmds), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_TRUE(only<draw::DrawText>(cmds).empty());
}

} // namespace
} // namespace quarvane

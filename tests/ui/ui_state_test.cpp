/*
 * Checks the state behind the UI: hovering and tooltips, hidden ancestors, hide requests from
 * other threads, within and tooltip_of names that can't be followed, strict and lenient lookups
 * with bounded reports, draw order and clipping, per-property styles, tutorial highlights and
 * groups, shared text resources, and copying a subtree. Each case parses a UI text, draws it on a
 * 1920 by 1080 screen at kT0, then queries the state or reads the commands drained from its draw
 * queue. ui_quiet hides what loading prints and empties the queue after the first frame; frame
 * draws another and returns its commands.
 */
#include "core/ui/ui_state.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/ui/highlight_groups.h"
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

// Load diagnostics are captured and dropped here, so cases that check printed text capture again
// afterwards.
std::unique_ptr<UiState> ui_quiet(const std::string& text) {
    testing::internal::CaptureStdout();
    auto ui = ui_from(text);
    testing::internal::GetCapturedStdout();
    ui->resize_and_draw(1920, 1080, kT0);
    drain(ui->draw_queue());
    return ui;
}

// The commands of one frame after the clip that setting the screen queues.
std::vector<draw::Command> frame(UiState& ui, UiClock::time_point now = kT0) {
    ui.resize_and_draw(1920, 1080, now);
    auto cmds = drain(ui.draw_queue());
    // Only a leading SetClip is removed; each node's own SetClip still comes before its commands,
    // which is why cmds[0] in the styles case is a SetClip.
    if (!cmds.empty() && std::holds_alternative<draw::SetClip>(cmds[0])) cmds.erase(cmds.begin());
    return cmds;
}

TEST(UiState, TooltipShowsWhileItsTargetIsHoveredAndNotActive) {
    auto ui =
        ui_quiet("{" + button("target", at(0, 100, 0, 50)) +
                 button("tip", at(0, 100, 60, 20) + ", tooltip_of: \"target\", allow_clicks_thru: true") +
                 button("see-through", at(200, 100, 0, 50) + ", allow_clicks_thru: true") +
                 button("see-through tip", "tooltip_of: \"see-through\"") + "}");
    // tip lies at y 60 to 79, below target, and starts hidden.
    const std::size_t tip = ui->index_of("tip");
    EXPECT_FALSE(ui->is_shown(tip));
    // hover returns true when it lands on a node; landing on target shows its tooltip.
    EXPECT_TRUE(ui->hover(10, 10));
    EXPECT_TRUE(ui->is_shown(tip));
    // While target is active its tooltip hides, even with the pointer still over it.
    ui->set_active(ui->index_of("target"), true);
    EXPECT_FALSE(ui->is_shown(tip));
    ui->set_active(ui->index_of("target"), false);
    // y 55 falls in the gap between target, which ends at 49, and tip, so nothing is hovered and
    // the tooltip hides.
    EXPECT_FALSE(ui->hover(10, 55));
    EXPECT_FALSE(ui->is_shown(tip));
    // A target that lets clicks through is never hovered, so its tooltip never shows.
    EXPECT_FALSE(ui->hover(210, 10));
    EXPECT_FALSE(ui->is_shown(ui->index_of("see-through tip")));
}

TEST(UiState, BlockingTooltipUnderThePointerTakesTheHoverFromItsTarget) {
    auto ui = ui_quiet("{" + button("target", at(0, 100, 0, 50)) +
                       button("tip", at(0, 100, 0, 50) + ", tooltip_of: \"target\", z: 5") + "}");
    const std::size_t target = ui->index_of("target");
    const std::size_t tip = ui->index_of("tip");
    // tip covers the same rectangle with z 5 but is hidden, so the first hover lands on target and
    // shows tip.
    ui->hover(10, 10);
    EXPECT_EQ(ui->hovered(), target);
    // The same point now hits the shown tip, which takes the hover; its target is no longer
    // hovered, so tip hides again while still reported as hovered.
    ui->hover(10, 10);
    EXPECT_EQ(ui->hovered(), tip);
    EXPECT_FALSE(ui->is_shown(tip));
}

TEST(UiState, HiddenAncestorHidesDescendantsWithoutChangingTheirFlags) {
    auto ui = ui_quiet("{" + button("panel", at(0, 100, 0, 100)) +
                       button("child", at(10, 20, 10, 20) + ", within: \"panel\", z: 1") + "}");
    const std::size_t panel = ui->index_of("panel");
    const std::size_t child = ui->index_of("child");
    // child has z 1 and lies over panel, so it wins the hit.
    EXPECT_EQ(ui->hit_test(15, 15), child);
    ui->set_shown(panel, false);
    // is_shown takes hidden ancestors into account, while tree().shown is the node's own flag,
    // which hiding the parent leaves alone.
    EXPECT_FALSE(ui->is_shown(child));
    EXPECT_TRUE(ui->tree(child).shown);
    EXPECT_EQ(ui->hit_test(15, 15), std::nullopt);
    ui->set_text(child, "hello");
    // Text set on a node under a hidden parent produces no DrawText in the next frame.
    EXPECT_TRUE(only<draw::DrawText>(frame(*ui)).empty());
}

TEST(UiState, HideRequestsFromAnotherThreadApplyAtTheNextDraw) {
    auto ui = ui_quiet("{" + button("panel", at(0, 100, 0, 100)) + "}");
    const std::size_t panel = ui->index_of("panel");
    // The hider is copied into another thread; hide only records a request, which the next
    // resize_and_draw applies.
    const NodeHider hider = ui->hider(panel);
    std::thread([hider] { hider.hide(); }).join();
    EXPECT_TRUE(ui->tree(panel).shown);
    frame(*ui);
    EXPECT_FALSE(ui->tree(panel).shown);
}

TEST(UiState, NamesThatPointNowhereOrInACircleLeaveTheNodeOnTop) {
    testing::internal::CaptureStdout();
    auto ui =
        ui_from("{" + button("a", "within: \"b\"") + button("b", "within: \"a\"") +
                button("self", "within: \"self\"") + button("lost", at(5, 10, 5, 10) + ", within: \"nope\"") +
                button("tip", "tooltip_of: \"gone\"") + "}");
    const std::string out = testing::internal::GetCapturedStdout();
    // Reports come out in name order. a takes b as parent first; b's within would then close a
    // loop, so b is left on top, as are self and the nodes whose names don't exist.
    EXPECT_EQ(out, "'b': within = 'a' would make a cycle\n"
                   "'lost': within = 'nope' which does not exist\n"
                   "'self': within = 'self' would make a cycle\n"
                   "'tip': tooltip_of = 'gone' which does not exist\n");
    EXPECT_EQ(ui->tree(ui->index_of("a")).parent, ui->index_of("b"));
    EXPECT_EQ(ui->tree(ui->index_of("b")).parent, std::nullopt);
    EXPECT_EQ(ui->tree(ui->index_of("self")).parent, std::nullopt);
    // Every walk up the tree ends.
    ui->resize_and_draw(1920, 1080, kT0);
    // z adds up along the parents: b's default z of 1 plus a's own 1 gives 2.
    EXPECT_EQ(ui->z_of(ui->index_of("a")), 2);
    EXPECT_TRUE(ui->is_shown(ui->index_of("self")));
    // lost has no parent, so its area is placed against the screen.
    EXPECT_EQ(ui->node_rect(ui->index_of("lost")), (PixelRect{5, 10, 5, 10}));
}

TEST(UiState, StrictLookupOfAMissingNameStops) {
    auto ui = ui_quiet("{" + button("a", "") + "}");
    EXPECT_EQ(ui->index_of("a"), 0u);
    try {
        ui->index_of("b");
        FAIL() << "no stop";
    } catch (const BrokenInvariant& e) {
        // index_of stops with BrokenInvariant and this message; find instead returns nullopt and
        // prints the name.
        EXPECT_EQ(e.message(), "no entry found for key");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(ui->find("b"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find node named 'b'\n");
}

// Misses are told once a name, and the set of told names is bounded: past the limit one line says so and
// the rest stay quiet, so neither the output nor the memory grows with the names asked for.
TEST(UiState, MissingNamesAreToldOnceAndWithinABound) {
    auto ui = ui_quiet("{" + button("a", "") + "}");
    testing::internal::CaptureStdout();
    // Three rounds over the same kReportedMissLimit + 5 names: the first round prints
    // kReportedMissLimit names and then the one closing line, while names already told, later
    // rounds and the found name print nothing.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < UiState::kReportedMissLimit + 5; ++i)
            EXPECT_FALSE(ui->find("gone " + std::to_string(i)));
        EXPECT_TRUE(ui->find("a"));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              static_cast<std::ptrdiff_t>(UiState::kReportedMissLimit + 1));
    EXPECT_NE(out.find("Can't find node named 'gone 0'\n"), std::string::npos);
    // The name at position kReportedMissLimit is the first past the bound, so it is never printed.
    EXPECT_EQ(out.find("'gone " + std::to_string(UiState::kReportedMissLimit) + "'"), std::string::npos);
    EXPECT_TRUE(out.ends_with("More nodes can't be found; their names are not printed\n"));
}

TEST(UiState, DrawsInZOrderThenIndexOrderEachInsideItsClip) {
    auto ui = ui_quiet(
        "{" +
        button("top", "z: 3, default: (area: " + px_area(0, 10, 0, 10) + ", fill_color: (1, 1, 1, 255))") +
        button("b low", "z: 1, default: (area: " + px_area(0, 10, 0, 10) + ", fill_color: (2, 2, 2, 255))") +
        button("a low", "z: 1, default: (area: " + px_area(0, 10, 0, 10) + ", fill_color: (3, 3, 3, 255))") +
        button("panel", "z: 0, clip_contents: true, default: (area: " + px_area(50, 10, 0, 10) + ")") +
        button("clipped", "within: \"panel\", default: (area: " + px_area(5, 10, 0, 10) +
                              ", fill_color: (4, 4, 4, 255))") +
        "}");
    // Indices follow name order: a low, b low, clipped, panel, top. Drawing sorts by z and then
    // index, so the three z 1 nodes come as a low, b low, clipped, and top with z 3 comes last;
    // panel has no fill colour and adds no FillRect.
    const auto cmds = frame(*ui);
    const auto fills = only<draw::FillRect>(cmds);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0].color.r, 3); // "a low" sorts before "b low", so it has the lower index
    EXPECT_EQ(fills[1].color.r, 2);
    EXPECT_EQ(fills[2].color.r, 4); // z 0 + 1 within the panel
    EXPECT_EQ(fills[3].color.r, 1);
    // Each node's commands follow its own clip: the clipped child's is the panel's rectangle.
    for (std::size_t i = 0; i + 1 < cmds.size(); ++i) {
        const auto* fill = std::get_if<draw::FillRect>(&cmds[i + 1]);
        if (fill == nullptr || fill->color.r != 4) continue;
        EXPECT_EQ(std::get<draw::SetClip>(cmds[i]).rect, (PixelRect{50, 10, 0, 10}));
    }
}

TEST(UiState, NodesUnderClipsThatDoNotOverlapAreNeitherDrawnNorHit) {
    auto ui = ui_quiet(
        "{" + button("outer", "clip_contents: true, allow_clicks_thru: true, " + at(0, 100, 0, 100)) +
        button("inner",
               "within: \"outer\", clip_contents: true, allow_clicks_thru: true, " + at(200, 100, 0, 100)) +
        button("child", "within: \"inner\", default: (area: " + px_area(-200, 300, 0, 100) +
                            ", fill_color: (9, 9, 9, 255))") +
        button("partly out", "within: \"outer\", " + at(50, 100, 0, 10)) + "}");
    // child's area is relative to inner at x 200, so -200 puts it at x 0 to 299, covering (50,
    // 50); but inner lies wholly outside outer, so their clips share no pixels and child is
    // neither drawn nor hit.
    EXPECT_EQ(ui->node_rect(ui->index_of("child")), (PixelRect{0, 300, 0, 100}));
    EXPECT_TRUE(only<draw::FillRect>(frame(*ui)).empty());
    EXPECT_EQ(ui->hit_test(50, 50), std::nullopt);
    // A button partly outside its clipping panel is hit only inside the panel.
    EXPECT_EQ(ui->hit_test(90, 5), ui->index_of("partly out"));
    EXPECT_EQ(ui->hit_test(110, 5), std::nullopt);
}

TEST(UiState, StylesResolvePerPropertyAndDrawInOrder) {
    auto ui = ui_quiet(
        "{" +
        button("b", "default: (area: " + px_area(0, 10, 0, 10) +
                        ", fill_color: (1, 0, 0, 255), border_color: (1, 1, 1, 0), image_path: \"d.png\"),"
                        "while_active: (fill_color: (2, 0, 0, 255), border_color: (2, 2, 2, 255), "
                        "image_tint: (7, 7, 7, 7)),"
                        "while_hovered: (area: " +
                        px_area(0, 20, 0, 20) +
                        ", fill_color: (3, 0, 0, 255)),"
                        "text: \"label\", text_align: left, icon_y_align: top, text_color: (5, 6, 7, 8)") +
        "}");
    const std::size_t b = ui->index_of("b");
    // Default: the transparent border draws nothing; the image is untinted.
    auto cmds = frame(*ui);
    // Four commands in the order clip, fill, image, text; the image keeps icon_y_align and the
    // text keeps text_align and text_color.
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<draw::SetClip>(cmds[0]));
    EXPECT_EQ(std::get<draw::FillRect>(cmds[1]).color.r, 1);
    EXPECT_EQ(std::get<draw::DrawImage>(cmds[2]).tint, draw::kWhite);
    EXPECT_EQ(std::get<draw::DrawImage>(cmds[2]).y_align, draw::YFrom::top);
    EXPECT_EQ(std::get<draw::DrawText>(cmds[3]).color, (draw::Color{5, 6, 7, 8}));
    EXPECT_EQ(std::get<draw::DrawText>(cmds[3]).x_align, draw::XFrom::left);

    // Hovered and active: hovered's fill and area, active's border and tint, default's image.
    ui->set_active(b, true);
    ui->hover(5, 5);
    cmds = frame(*ui);
    // Five commands now: the active border is opaque, so an outline is drawn between the fill and
    // the image.
    ASSERT_EQ(cmds.size(), 5u);
    // Where hovered and active both set a property, here the fill colour, hovered wins.
    EXPECT_EQ(std::get<draw::FillRect>(cmds[1]).color.r, 3);
    EXPECT_EQ(std::get<draw::FillRect>(cmds[1]).rect, (PixelRect{0, 20, 0, 20}));
    EXPECT_EQ(std::get<draw::DrawRectOutline>(cmds[2]).color.r, 2);
    EXPECT_EQ(std::get<draw::DrawImage>(cmds[3]).tint, (draw::Color{7, 7, 7, 7}));
    EXPECT_TRUE(std::holds_alternative<draw::DrawText>(cmds[4]));
}

TEST(UiState, HighlightPulsesAroundTheButtonAndIsCutByItsOwnClip) {
    auto ui = ui_quiet("{" + button("b", at(100, 100, 100, 50)) +
                       button("clips", "clip_contents: true, " + at(300, 100, 100, 50)) + "}");
    ui->set_tutorial_highlight(ui->index_of("b"), true);
    ui->set_tutorial_highlight(ui->index_of("clips"), true);
    frame(*ui, kT0);                                                    // phase 0
    const auto cmds = frame(*ui, kT0 + std::chrono::milliseconds(300)); // phase 0.5: pulse 1
    const auto fills = only<draw::FillRect>(cmds);
    const auto outlines = only<draw::DrawRectOutline>(cmds);
    ASSERT_EQ(fills.size(), 2u);
    ASSERT_EQ(outlines.size(), 2u);
    // b's highlight is a fill and an outline on one rectangle starting at (92, 96), 115 by 57
    // pixels, against the button's (100, 100), 100 by 50.
    EXPECT_EQ(fills[0].rect, (PixelRect{92, 115, 96, 57}));
    EXPECT_EQ(fills[0].color, (draw::Color{255, 127, 0, 127}));
    EXPECT_EQ(outlines[0].rect, (PixelRect{92, 115, 96, 57}));
    EXPECT_EQ(outlines[0].color, (draw::Color{255, 255, 0, 255}));
    const auto clips = only<draw::SetClip>(cmds);
    // The last clip is the clipping button's own rectangle, so its highlight, drawn after it, is
    // cut to the button.
    EXPECT_EQ(clips.back().rect, (PixelRect{300, 100, 100, 50}));
}

TEST(UiState, HighlightGroupsShareNodes) {
    testing::internal::CaptureStdout();
    auto ui = ui_from("{" + button("tools - utils", "") + button("tools - utils - power", "") +
                      button("tools - utils - water", "") + "}");
    set_highlight_group(0, *ui, true);
    set_highlight_group(1, *ui, true);
    set_highlight_group(0, *ui, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // missing names are skipped silently
    ui->resize_and_draw(1920, 1080, kT0);
    drain(ui->draw_queue());
    // The shared node was cleared with group 0 although group 1 is still on; water stays lit.
    const auto cmds = frame(*ui, kT0 + std::chrono::milliseconds(300));
    // Buttons defined with no style draw no fill of their own, so the single FillRect is the
    // highlight still on.
    EXPECT_EQ(only<draw::FillRect>(cmds).size(), 1u);
}

TEST(UiState, TextsAreSharedAndSettingTheSameTextChangesNothing) {
    auto ui = ui_quiet("{" + button("a", "text: \"Play\"") + button("b", "text: \"Play\"") + "}");
    const std::size_t a = ui->index_of("a");
    const std::size_t b = ui->index_of("b");
    auto& q = ui->draw_queue();
    // Setting the text a node already has queues no command.
    ui->set_text(a, "Play");
    EXPECT_TRUE(drain(q).empty());
    // The new string is rendered once; the old one stays loaded while another node uses it.
    ui->set_text(a, "Quit");
    auto cmds = drain(q);
    EXPECT_TRUE(only<draw::FreeText>(cmds).empty()); // b still shows "Play"
    ASSERT_EQ(only<draw::RenderText>(cmds).size(), 1u);
    ui->set_text(b, std::nullopt);
    // b was the last node showing Play, so clearing it frees that text.
    EXPECT_EQ(only<draw::FreeText>(drain(q)).size(), 1u);
    EXPECT_EQ(ui->text(b), std::nullopt);
    // Clearing a text that is already absent queues nothing.
    ui->set_text(b, std::nullopt);
    EXPECT_TRUE(drain(q).empty());
}

TEST(UiState, InstantiatingCopiesTheSubtreeAndRemapsTooltipsInsideIt) {
    auto ui = ui_quiet(
        "{\"list\": AutoStacker()," + button("row", "within: \"list\", " + at(0, 100, 0, 20)) +
        button("row - label", "within: \"row\", text: \"Row\", allow_clicks_thru: true") +
        button("row - tip", "within: \"row\", tooltip_of: \"row\", allow_clicks_thru: true") +
        button("row - sibling tip", "within: \"row\", tooltip_of: \"row - label\", allow_clicks_thru: true") +
        "}");
    const std::size_t count = ui->node_count();
    auto& q = ui->draw_queue();
    // instantiate copies row and its three children, naming each with the suffix added; the copy
    // keeps row's parent.
    const std::size_t copy = ui->instantiate(ui->index_of("row"), " 1");
    EXPECT_TRUE(only<draw::RenderText>(drain(q)).empty()); // the copy shares the label's text
    EXPECT_EQ(ui->node_count(), count + 4);
    EXPECT_EQ(ui->index_of("row 1"), copy);
    EXPECT_EQ(ui->tree(copy).parent, ui->index_of("list"));
    EXPECT_EQ(ui->tree(ui->index_of("row - label 1")).parent, copy);
    // A tooltip aimed at the copied root is pointed at the copy, while one aimed at another node
    // inside the subtree keeps its original target.
    EXPECT_EQ(ui->tree(ui->index_of("row - tip 1")).tooltip_target, copy);
    EXPECT_EQ(ui->tree(ui->index_of("row - sibling tip 1")).tooltip_target, ui->index_of("row - label"));

    // The copy joins the stacker below the prototype.
    frame(*ui);
    // row is 20 pixels high, so the copy stacks directly below it at y 20.
    EXPECT_EQ(ui->node_rect(copy).y, 20);
    // Its tooltip shows while the copy is hovered.
    ui->hover(5, 25);
    EXPECT_TRUE(ui->is_shown(ui->index_of("row - tip 1")));
    EXPECT_FALSE(ui->is_shown(ui->index_of("row - tip")));

    // A second copy with the same suffix takes the name; both stay drawn and clickable.
    const std::size_t again = ui->instantiate(ui->index_of("row"), " 1");
    EXPECT_EQ(ui->index_of("row 1"), again);
    frame(*ui);
    EXPECT_EQ(ui->hit_test(5, 25), copy);
    EXPECT_EQ(ui->hit_test(5, 45), again);
}

} // namespace
} // namespace quarvane

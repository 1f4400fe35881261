#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/nested_ui.h"
#include "ui/volume_control.h"
#include "ui_fixture.h"

namespace quarvane {
namespace {

class Nested : public test::UiFixture {
protected:
    std::vector<std::string> items_called;
    std::vector<std::string> groups_called;
    NestedUI menu{ui,
                  "build",
                  {"utils", "utils - power"},
                  {"utils - power - coal", "utils - water", "roads"},
                  [this](const std::string& s) { items_called.push_back(s); },
                  [this](const std::string& s) { groups_called.push_back(s); }};

    // Which of the menu's groups are open (active, with stem and back shown) and which items active.
    std::string State() {
        std::string out;
        for (const char* g : {"build - utils", "build - utils - power"}) {
            const bool open = ui.IsActive(g);
            EXPECT_EQ(ui.IsShown(std::string(g) + " - stem"), open) << g;
            EXPECT_EQ(ui.IsShown(std::string(g) + " - back"), open) << g;
            if (open) out += std::string("[") + g + "]";
        }
        for (const char* i : {"build - utils - power - coal", "build - utils - water", "build - roads"})
            if (ui.IsActive(i)) out += std::string("<") + i + ">";
        return out;
    }
};

TEST_F(Nested, OpeningAGroupOpensItsParentsAndClosesTheRest) {
    ClickCell(0, 3); // "utils - power" while everything is closed
    EXPECT_EQ(groups_called, (std::vector<std::string>{"build - utils - power"}));
    EXPECT_EQ(State(), "[build - utils][build - utils - power]");
    ClickCell(0, 3); // open: it closes, its parent stays open
    EXPECT_EQ(State(), "[build - utils]");
    ClickCell(0, 2); // open "utils": closes
    EXPECT_EQ(State(), "");
    ClickCell(0, 2);
    EXPECT_EQ(State(), "[build - utils]");
}

TEST_F(Nested, ItemsToggleAndOpenTheirPath) {
    ClickCell(0, 5); // coal
    EXPECT_EQ(State(), "[build - utils][build - utils - power]<build - utils - power - coal>");
    EXPECT_EQ(items_called, (std::vector<std::string>{"utils - power - coal"}));
    ClickCell(3, 2); // roads: coal and its groups close
    EXPECT_EQ(State(), "<build - roads>");
    ClickCell(3, 2); // the active item again: off, with ""
    EXPECT_EQ(State(), "");
    EXPECT_EQ(items_called, (std::vector<std::string>{"utils - power - coal", "roads", ""}));
    ClickCell(1, 3); // water: one level down
    EXPECT_EQ(State(), "[build - utils]<build - utils - water>");
    ClickCell(0, 3); // a group click closes the items too
    EXPECT_EQ(State(), "[build - utils][build - utils - power]");
}

TEST_F(Nested, ActivateParentStopsAtTheRoot) {
    menu.ActivateParent("build - roads");
    menu.ActivateParent("build");
    EXPECT_EQ(State(), "");
    menu.SetItemActive("build - utils - power - coal", true);
    EXPECT_EQ(State(), "[build - utils][build - utils - power]<build - utils - power - coal>");
    menu.CloseAll();
    EXPECT_EQ(State(), "");
}

class Slider : public test::UiFixture {};

TEST_F(Slider, DragFollowsTheMouseAndPinsAtBothEnds) {
    VolumeControl volume(ui, "volume");
    EXPECT_EQ(volume.GetValue(), 0.5);
    ClickCell(6, 6); // starts the drag
    EXPECT_TRUE(volume.Dragging());
    std::int32_t left = 0, right = 0;
    ui.NodeXRange("volume outer", &left, &right);
    ASSERT_EQ(left, 200);
    ASSERT_EQ(right, 360);
    volume.Update(ui, 240);
    EXPECT_DOUBLE_EQ(volume.GetValue(), 0.25);
    volume.Update(ui, 10);
    EXPECT_EQ(volume.GetValue(), 0.0);
    volume.Update(ui, 399);
    EXPECT_EQ(volume.GetValue(), 1.0);
    volume.Update(ui, 280);
    EXPECT_DOUBLE_EQ(volume.GetValue(), 0.5);
    volume.EndDrag();
    volume.Update(ui, 390); // released: the value stays
    EXPECT_DOUBLE_EQ(volume.GetValue(), 0.5);
    // The bar covers that share of the track.
    ui.Draw();
    EXPECT_EQ(canvas.At(270, CellY(6)), (test::Rgba{0, 200, 200, 255}));
    EXPECT_EQ(canvas.At(300, CellY(6)), (test::Rgba{30, 30, 30, 255}));
}

TEST_F(Slider, TheUiScaleSliderFollowsADragBothWaysAndTheUiTakesItsSizeOnRelease) {
    RangeControl bar(ui, "volume", 30, -30);
    bar.SetValue(0.5);
    FollowUiScale(ui, bar, 30);
    ASSERT_EQ(ui.GetScaleLevel(), 0);
    ClickCell(6, 6); // the press starts the drag; the track is 200 to 360
    ASSERT_TRUE(bar.Dragging());
    // The bar follows the mouse one way, then back the other way past its start; the UI keeps its size
    // meanwhile, so the track stays where the mouse found it.
    const struct {
        std::int32_t x;
        double value;
    } moves[] = {{240, 0.25}, {216, 0.1}, {320, 0.75}, {264, 0.4}};
    for (const auto& m : moves) {
        bar.Update(ui, m.x);
        FollowUiScale(ui, bar, 30);
        EXPECT_DOUBLE_EQ(bar.GetValue(), m.value) << m.x;
        EXPECT_EQ(ui.GetScaleLevel(), 0) << m.x;
        std::int32_t left = 0, right = 0;
        ui.NodeXRange("volume outer", &left, &right);
        EXPECT_EQ(left, 200);
        EXPECT_EQ(right, 360);
    }
    // Released where it stands: 30 - 0.4 × 60 = 6 steps smaller.
    bar.EndDrag(ui, 264);
    FollowUiScale(ui, bar, 30);
    EXPECT_EQ(ui.GetScaleLevel(), 6);
    EXPECT_DOUBLE_EQ(bar.GetValue(), 0.4);
}

TEST_F(Slider, AClickWhosePressAndReleaseShareAFrameMovesTheSlider) {
    RangeControl bar(ui, "volume", 30, -30);
    bar.SetValue(0.5);
    FollowUiScale(ui, bar, 30);
    // Both events are handled before the frame's `Update`: the release's position still counts.
    ClickCell(6, 6);
    bar.EndDrag(ui, 240);
    EXPECT_FALSE(bar.Dragging());
    FollowUiScale(ui, bar, 30);
    EXPECT_DOUBLE_EQ(bar.GetValue(), 0.25);
    EXPECT_EQ(ui.GetScaleLevel(), 15);
    // A release without a drag changes nothing.
    bar.EndDrag(ui, 390);
    EXPECT_DOUBLE_EQ(bar.GetValue(), 0.25);
}

TEST_F(Slider, ATrackOfNoWidthKeepsTheValue) {
    VolumeControl flat(ui, "flat");
    flat.SetValue(0.7);
    ui.Draw();
    // A node of no width takes no click: start the drag as its click would.
    flat.StartDrag(ui);
    EXPECT_TRUE(flat.Dragging());
    flat.Update(ui, 300);
    EXPECT_DOUBLE_EQ(flat.GetValue(), 0.7);
}

TEST_F(Slider, RangeMapsOntoItsEnds) {
    RangeControl range(ui, "volume", 30, -30);
    range.SetValue(0.5);
    EXPECT_DOUBLE_EQ(range.GetMapped(), 0.0);
    range.SetValue(0);
    EXPECT_DOUBLE_EQ(range.GetMapped(), 30.0);
    range.SetValue(1);
    EXPECT_DOUBLE_EQ(range.GetMapped(), -30.0);
    range.SetMapped(15);
    EXPECT_DOUBLE_EQ(range.GetValue(), 0.25);
}

TEST_F(Slider, OverflowAsksTheSettingsPanelToo) {
    VolumeControl volume(ui, "volume");
    ui.Draw();
    EXPECT_FALSE(volume.Overflows(ui));
}

} // namespace
} // namespace quarvane

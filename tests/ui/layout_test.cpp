/*
 * Tests layout: area_rect turns an area of fractions plus pixels into a PixelRect within a parent,
 * rounding each edge and saturating at int32 limits. auto_shrink_level picks a shrink level from
 * the window size. stacker_start gives where a stacker's column begins, for each behaviour, and
 * clamps the scroll in place. The later tests build a whole UiState with ui_from and check stacked
 * columns, scrolling limits and zoom after resize_and_draw.
 */
#include "core/ui/layout.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui_test_util.h"

namespace quarvane {
namespace {

using draw::PixelRect;
using test::px_area;
using test::ui_from;

// Area for the i-th third across, with the full height. Each axis is {from, dist}, and each value
// is {frac, px}.
SymRect thirds(int i) {
    return SymRect{{{i / 3.0f, 0}, {1 / 3.0f, 0}}, {{0, 0}, {1, 0}}};
}

TEST(Layout, AbuttingNodesShareTheirEdges) {
    const PixelRect parent{0, 100, 0, 10};
    EXPECT_EQ(area_rect(parent, thirds(0), 1.0f), (PixelRect{0, 33, 0, 10}));
    EXPECT_EQ(area_rect(parent, thirds(1), 1.0f), (PixelRect{33, 34, 0, 10}));
    // Edges are rounded, not widths: 33.3 gives 33 and 66.7 gives 67, so the widths are 33, 34 and
    // 33 with no gap between them.
    EXPECT_EQ(area_rect(parent, thirds(2), 1.0f), (PixelRect{67, 33, 0, 10}));
    // Pixels are scaled, fractions are not; the parent's start is added.
    const SymRect mixed{{{0.5f, 10}, {0, 20}}, {{0, -4}, {0.25f, 0}}};
    // x = 100 + 0.5·200 + 10·0.5 = 205, width = 20·0.5 = 10; y = 50 − 4·0.5 = 48, height = 0.25·40
    // = 10.
    EXPECT_EQ(area_rect({100, 200, 50, 40}, mixed, 0.5f), (PixelRect{205, 10, 48, 10}));
}

TEST(Layout, ExtremeAreasSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const SymRect huge{{{0, kMax}, {0, kMax}}, {{-1e30f, 0}, {std::numeric_limits<float>::infinity(), 0}}};
    // Doubled kMax pixels, a huge negative fraction and an infinite length each clamp to an int32
    // limit rather than wrap.
    const PixelRect r = area_rect({0, 100, 0, 100}, huge, 2.0f);
    EXPECT_EQ(r.x, kMax);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.y, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.height, kMax);
}

TEST(Layout, AutomaticShrinkLevel) {
    const struct {
        std::int32_t w, h;
        std::int8_t level;
    } cases[] = {
        {1920, 1080, 0}, {3840, 2160, 0}, {1919, 1080, 1}, {960, 540, 8},
        {1920, 540, 8},  {1747, 2000, 1}, {0, 0, 30},      {-5, 100, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(auto_shrink_level(c.w, c.h), c.level) << c.w << " x " << c.h;
}

TEST(Layout, StackerStart) {
    const struct {
        const char* what;
        StackerBehavior behavior;
        PixelRect r;
        float scale;
        StackContent content;
        // start is a FracPx: frac counts stacker heights and px counts pixels to shift the column.
        FracPx start;
    } cases[] = {
        {"simple", StackerBehavior::SimpleDown, {0, 10, 400, 100}, 1, {0, 300}, {0, 0}},
        // 300 px from y 400 on a 540 screen: lifted by two whole heights of 100.
        {"down, lifted",
         StackerBehavior::FillDownToScreenThenExtendUpWithInterval,
         {0, 10, 400, 100},
         1,
         {0, 300},
         {0, -200}},
        {"down, fits",
         StackerBehavior::FillDownToScreenThenExtendUpWithInterval,
         {0, 10, 400, 100},
         1,
         {0, 140},
         {0, 0}},
        // Counted in unscaled pixels: 300 of them are 150 on screen, 20 beyond the room of 140.
        {"down, scaled",
         StackerBehavior::FillDownToScreenThenExtendUpWithInterval,
         {0, 10, 400, 50},
         0.5f,
         {0, 300},
         {0, -100}},
        {"down, no height",
         StackerBehavior::FillDownToScreenThenExtendUpWithInterval,
         {0, 0, 0, 0},
         1,
         {0, 300},
         {0, 0}},
        // 350 px in a stacker 100 high: moved up by the heights beyond the first, no further than the top.
        {"up",
         StackerBehavior::FillUpToScreenThenExtendDownWithInterval,
         {0, 10, 300, 100},
         1,
         {0, 350},
         {-2, 0}},
        {"up, near the top",
         StackerBehavior::FillUpToScreenThenExtendDownWithInterval,
         {0, 10, 100, 100},
         1,
         {0, 350},
         {-1, 0}},
        {"up, counted in fractions",
         StackerBehavior::FillUpToScreenThenExtendDownWithInterval,
         {0, 10, 300, 100},
         1,
         {3.5f, 0},
         {-2, 0}},
        {"up, no height",
         StackerBehavior::FillUpToScreenThenExtendDownWithInterval,
         {0, 10, 300, 0},
         1,
         {0, 350},
         {0, 0}},
        {"up, shorter than a pixel at this scale",
         StackerBehavior::FillUpToScreenThenExtendDownWithInterval,
         {0, 10, 300, 5},
         10,
         {0, 350},
         {0, 0}},
    };
    for (const auto& c : cases) {
        // stacker_start may clamp scroll through the reference, though these behaviours are only
        // checked on their start.
        double scroll = 0;
        const FracPx start = stacker_start(c.behavior, c.r, c.scale, 540, c.content, scroll);
        EXPECT_EQ(start, c.start) << c.what;
    }
}

TEST(Layout, ScrollIsClampedToTheContent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::int32_t height;
        std::int32_t content_px;
        double scroll;
        double clamped;
    } cases[] = {
        {100, 250, 5.0, 1.5}, {100, 250, -1.0, 0.0}, {100, 250, 0.7, 0.7}, {100, 250, nan, 1.5},
        {100, 50, 1.0, 0.0},  {100, 50, nan, 0.0},   {0, 250, 1.0, 0.0},   {-3, 250, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        double scroll = c.scroll;
        const FracPx start = stacker_start(StackerBehavior::VerticalScroll, {0, 10, 0, c.height}, 1.0f, 540,
                                           {0, c.content_px}, scroll);
        EXPECT_EQ(scroll, c.clamped) << c.height << " " << c.content_px << " " << c.scroll;
        // A vertical scroll shifts the column up by the clamped amount in stacker heights.
        EXPECT_EQ(start, (FracPx{static_cast<float>(-c.clamped), 0}));
    }
}

// Builds a panel at x 10, y 20, 200 by 100, holding a stacker whose children are 30, 40, 50 and 80
// px high. The stacker also holds an unsized inner stacker with one child of its own.
std::string column_ui(const std::string& behavior) {
    return R"({
        "panel": SimpleButton(default: (area: )" +
           px_area(10, 200, 20, 100) + R"()),
        "list": AutoStacker(within: "panel", behavior: )" +
           behavior + R"(),
        "a": SimpleButton(within: "list", ordering: 1, default: (area: )" +
           px_area(0, 100, 0, 30) + R"()),
        "b": SimpleButton(within: "list", ordering: 2, default: (area: )" +
           px_area(0, 100, 0, 40) + R"()),
        "c": SimpleButton(within: "list", ordering: 2, default: (area: )" +
           px_area(0, 100, 0, 50) + R"()),
        "inner": AutoStacker(within: "list"),
        "in inner": SimpleButton(within: "inner", default: (area: )" +
           px_area(0, 10, 5, 10) + R"()),
        "d": SimpleButton(within: "list", ordering: 3, default: (area: )" +
           px_area(0, 100, 0, 80) + R"()),
    })";
}

TEST(Layout, StackerFormsAColumnAndAHiddenChildClosesTheGap) {
    auto ui = ui_from(column_ui("SimpleDown"));
    ui->resize_and_draw(1920, 1080);
    const auto y_of = [&](const char* name) { return ui->node_rect(ui->index_of(name)).y; };
    // Ordering first, then the order of adding (b before c, both ordering 2); the inner stacker counts
    // nothing and is not moved, so its own child starts at the panel's top.
    EXPECT_EQ(y_of("a"), 20);
    // Each child starts where the one before ends: 20+30, then +40 and +50.
    EXPECT_EQ(y_of("b"), 50);
    EXPECT_EQ(y_of("c"), 90);
    EXPECT_EQ(y_of("d"), 140);
    EXPECT_EQ(y_of("in inner"), 20);

    ui->set_shown(ui->index_of("b"), false);
    ui->resize_and_draw(1920, 1080);
    // Hiding b removes its 40 px, so c takes b's place at 50 and d follows at 100.
    EXPECT_EQ(y_of("c"), 50);
    EXPECT_EQ(y_of("d"), 100);
}

TEST(Layout, ScrollingStopsWithTheLastChildAtTheBottom) {
    auto ui = ui_from(column_ui("VerticalScroll"));
    const std::size_t list = ui->index_of("list");
    ui->resize_and_draw(1920, 1080);
    // Content 200 px in a panel 100 high: at most one panel height of scrolling.
    EXPECT_TRUE(ui->scroll(50, 50, 10.0));
    ui->resize_and_draw(1920, 1080);
    EXPECT_EQ(ui->node(list).scroll_amount_mut(), 1.0);
    const PixelRect d = ui->node_rect(ui->index_of("d"));
    // Scrolled by one height of 100, d's bottom at 140+80 = 220 moves to 120, the panel's bottom.
    EXPECT_EQ(d.bottom(), 120);
    EXPECT_TRUE(ui->scroll(50, 50, -25.0));
    ui->resize_and_draw(1920, 1080);
    EXPECT_EQ(ui->node(list).scroll_amount_mut(), 0.0);
    EXPECT_EQ(ui->node_rect(ui->index_of("a")).y, 20);
}

TEST(Layout, ShortContentAndAMinimisedWindowKeepScrollAtZero) {
    auto ui = ui_from(R"({
        "panel": SimpleButton(default: (area: )" +
                      px_area(0, 200, 0, 100) + R"()),
        "list": AutoStacker(within: "panel", behavior: VerticalScroll),
        "a": SimpleButton(within: "list", default: (area: )" +
                      px_area(0, 100, 0, 30) + R"()),
        "full": AutoStacker(behavior: VerticalScroll),
        "b": SimpleButton(within: "full", default: (area: )" +
                      px_area(0, 100, 0, 3000) + R"()),
    })");
    const std::size_t list = ui->index_of("list");
    const std::size_t full = ui->index_of("full");
    ui->resize_and_draw(1920, 1080);
    ui->scroll(10, 10, 3.0);
    ui->resize_and_draw(1920, 1080);
    EXPECT_EQ(ui->node(list).scroll_amount_mut(), 0.0);
    ui->node(full).scroll_amount_mut() = 0.5;
    // A zero-sized window gives the stacker no height, which forces its scroll back to 0.
    ui->resize_and_draw(0, 0); // minimised
    EXPECT_EQ(ui->node(full).scroll_amount_mut(), 0.0);
}

TEST(Layout, SmallWindowShrinksTheScale) {
    auto ui = ui_from("{}");
    ui->resize_and_draw(960, 540);
    EXPECT_EQ(ui->zoom().auto_level(), 8);
    double expected = 1.0;
    for (int i = 0; i < 8; ++i)
        expected /= 1.1;
    // The scale is compared exactly, so the expected value is built by the same eight divisions by
    // 1.1.
    EXPECT_EQ(ui->zoom().scale(), expected);
    EXPECT_NEAR(ui->scale(), 0.467, 0.001);
    ui->zoom().set_level(-3);
    ui->resize_and_draw(1920, 1080);
    EXPECT_EQ(ui->zoom().auto_level(), 0);
    // With a set level of -3 and an automatic level of 0, the scale grows by 1.1 three times.
    EXPECT_EQ(ui->zoom().scale(), 1.0 * 1.1 * 1.1 * 1.1);
}

} // namespace
} // namespace quarvane

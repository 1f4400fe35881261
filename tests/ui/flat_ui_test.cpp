/*
 * Tests the flat C interface to the UI: a UiState is built from a temporary definitions directory,
 * drawn at a window size, and its draw queue is drained as flat DrawCommand records. Node setters
 * and queries go by name. Unknown names are printed once per load, and the scale level is cut to
 * its low byte and clamped. Each test pops every record through pop_all, which copies a record's
 * text before freeing it. The FlatUi fixture writes one menu file in SetUp and frees the state in
 * TearDown.
 */
#include "quarvane/flat/ui.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/flat_handles.h"
#include "ui_test_util.h"

namespace quarvane {
namespace {

using test::px_area;
using test::TempDir;

// One drained record. null_text tells a null text apart from an empty one, because text holds ""
// in both cases.
struct Popped {
    DrawCommand record;
    std::string text; // copied before the record is released
    bool null_text;
};

// Pops until draw_queue_pop reports the queue empty. Each record is stored as popped and then
// freed, so tests compare the copied string in text rather than reading through record.text.
std::vector<Popped> pop_all(::DrawQueue* q) {
    std::vector<Popped> out;
    DrawCommand c;
    while (draw_queue_pop(q, &c)) {
        out.push_back({c, c.text != nullptr ? c.text : "", c.text == nullptr});
        draw_queue_free_command(&c);
        // Freeing a record must clear its text pointer, which this checks on every pop.
        EXPECT_EQ(c.text, nullptr);
    }
    return out;
}

class FlatUi : public testing::Test {
protected:
    void SetUp() override {
        // px_area takes x, width, y, height, as the fill rect in the first test shows: (10, 200,
        // 20, 100) becomes x 10, y 20, w 200, h 100. The bar spans the panel's full width and is
        // 10 px high; the list is a scrolling stacker within the panel.
        dir_.write("menu/main.ron", R"({
            "panel": SimpleButton(default: (area: )" +
                                        px_area(10, 200, 20, 100) + R"(,
                                  fill_color: (1, 2, 3, 4), image_path: "ui/panel.png$gray"),
                                  text: "Hello", text_align: right, icon_y_align: center),
            "bar": SimpleButton(within: "panel", default: (area: (x_axis: (from: (frac: 0, px: 0),
                                dist: (frac: 1, px: 0)), y_axis: (from: (frac: 0, px: 0), dist: (frac: 0, px: 10))))),
            "list": AutoStacker(within: "panel", behavior: VerticalScroll),
        })");
        ui_ = ::ui_new(dir_.path().c_str());
    }
    void TearDown() override { ::ui_free(ui_); }

    TempDir dir_;
    ::UiState* ui_ = nullptr;
};

// Nine records: the image load and text render come before the frame's screen clip, then come the
// clips, fill, image and text of the panel, and a closing clip.
TEST_F(FlatUi, RecordsCrossInSdlOrderWithTheirTexts) {
    ::ui_resize_and_draw(ui_, 1920, 1080);
    const auto cmds = pop_all(::ui_draw_queue(ui_));
    ASSERT_EQ(cmds.size(), 9u);
    EXPECT_EQ(cmds[0].record.kind, DRAW_LOAD_IMAGE);
    EXPECT_EQ(cmds[0].text, "ui/panel.png$gray");
    EXPECT_EQ(cmds[0].record.index, 0u);
    EXPECT_EQ(cmds[1].record.kind, DRAW_RENDER_TEXT);
    EXPECT_EQ(cmds[1].text, "Hello");
    EXPECT_EQ(cmds[2].record.kind, DRAW_SET_CLIP); // the screen
    EXPECT_EQ(cmds[2].record.w, 1920);
    EXPECT_EQ(cmds[2].record.h, 1080);
    // z 1: the stacker (its clip only), then the panel; z 2: the bar within the panel.
    EXPECT_EQ(cmds[3].record.kind, DRAW_SET_CLIP);
    EXPECT_EQ(cmds[4].record.kind, DRAW_SET_CLIP);
    const DrawCommand& fill = cmds[5].record;
    EXPECT_EQ(fill.kind, DRAW_FILL_RECT);
    EXPECT_EQ((std::vector<int32_t>{fill.x, fill.y, fill.w, fill.h}),
              (std::vector<int32_t>{10, 20, 200, 100}));
    // fill_color (1, 2, 3, 4) is packed with the first component in the lowest byte.
    EXPECT_EQ(fill.color, 0x04030201u);
    EXPECT_EQ(fill.index, 0u);
    EXPECT_EQ(fill.text, nullptr);
    EXPECT_EQ(fill.x_align, 1);
    EXPECT_EQ(fill.y_align, 2);
    EXPECT_EQ(cmds[6].record.kind, DRAW_DRAW_IMAGE);
    // No tint was given, so the image is drawn with all four bytes at 255.
    EXPECT_EQ(cmds[6].record.color, 0xFFFFFFFFu);
    EXPECT_EQ(cmds[6].record.y_align, 1);
    EXPECT_EQ(cmds[7].record.kind, DRAW_DRAW_TEXT);
    EXPECT_EQ(cmds[7].record.x_align, 2);
    EXPECT_EQ(cmds[8].record.kind, DRAW_SET_CLIP);
    // The queue is now empty, so pop fails before it would use the null out-pointer.
    EXPECT_FALSE(draw_queue_pop(::ui_draw_queue(ui_), nullptr));
}

// Builds a draw::DrawQueue by hand, and to_flat converts each variant; set_screen gives the
// leading SET_CLIP.
TEST(FlatDrawQueue, EveryKindConverts) {
    draw::DrawQueue q;
    q.set_screen({0, 100, 0, 50});
    q.push(draw::CreateTarget{3});
    q.push(draw::SetTarget{3});
    // A target of nullopt ends drawing into a target and becomes END_TARGET, while SetTarget{3}
    // becomes BEGIN_TARGET with index 3.
    q.push(draw::SetTarget{std::nullopt});
    q.push(draw::DrawTarget{3, 128});
    q.push(draw::FillScreen{{9, 8, 7, 6}});
    q.push(draw::DrawRectOutline{{1, 2, 3, 4}, {0, 0, 0, 255}});
    q.push(draw::FreeText{5});
    // Length 3 keeps the embedded NUL, which a C string cannot carry.
    q.push(draw::RenderText{std::string("a\0b", 3), 6});
    const auto cmds = pop_all(to_flat(&q));
    ASSERT_EQ(cmds.size(), 9u);
    const std::vector<int32_t> kinds{DRAW_SET_CLIP,          DRAW_CREATE_TARGET, DRAW_BEGIN_TARGET,
                                     DRAW_END_TARGET,        DRAW_DRAW_TARGET,   DRAW_FILL_SCREEN,
                                     DRAW_DRAW_RECT_OUTLINE, DRAW_FREE_TEXT,     DRAW_RENDER_TEXT};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(cmds[i].record.kind, kinds[i]) << i;
    EXPECT_EQ(cmds[2].record.index, 3u);
    // An alpha of 128 lands in the top byte as 0x80, with the other three bytes at 255.
    EXPECT_EQ(cmds[4].record.color, 0x80FFFFFFu);
    EXPECT_EQ(cmds[5].record.color, 0x06070809u);
    // PixelRect holds x, width, y, height, so {1, 2, 3, 4} becomes x 1, y 3, w 2, h 4.
    EXPECT_EQ((std::vector<int32_t>{cmds[6].record.x, cmds[6].record.y, cmds[6].record.w, cmds[6].record.h}),
              (std::vector<int32_t>{1, 3, 2, 4}));
    EXPECT_EQ(cmds[7].record.index, 5u);
    // A text holding a NUL byte cannot cross: it arrives as null and keeps its slot.
    EXPECT_TRUE(cmds[8].null_text);
    EXPECT_EQ(cmds[8].record.index, 6u);
}

TEST_F(FlatUi, NodesByName) {
    ::ui_resize_and_draw(ui_, 1920, 1080);
    pop_all(::ui_draw_queue(ui_));
    ::ui_set_text(ui_, "panel", "caf\xe9");
    // The lone byte 0xE9 is not UTF-8 and is stored as U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(from_flat(ui_)->text(from_flat(ui_)->index_of("panel")), "caf\xEF\xBF\xBD");
    ::ui_set_text(ui_, "panel", nullptr);
    EXPECT_EQ(from_flat(ui_)->text(from_flat(ui_)->index_of("panel")), std::nullopt);

    ::ui_set_active(ui_, "panel", true);
    EXPECT_TRUE(::ui_is_active(ui_, "panel"));
    ::ui_set_shown(ui_, "panel", false);
    // Hiding the panel also hides the bar within it.
    EXPECT_FALSE(::ui_is_shown(ui_, "bar"));
    ::ui_set_shown(ui_, "panel", true);
    EXPECT_TRUE(::ui_is_shown(ui_, "bar"));
    ::ui_set_text_color(ui_, "panel", 257, 2, 3, 255);
    ::ui_set_frac_width(ui_, "bar", 0.25);
    int32_t x0 = -1, x1 = -1;
    ::ui_node_x_range(ui_, "bar", &x0, &x1);
    EXPECT_EQ(x0, 10);
    // A quarter of the panel's width of 200 is 50, counted from the panel's x of 10.
    EXPECT_EQ(x1, 60);
    EXPECT_FALSE(::ui_node_overflows_screen(ui_, "panel"));

    ::ui_instantiate(ui_, "bar", " copy");
    EXPECT_TRUE(::ui_is_shown(ui_, "bar copy"));

    // The point (15, 25) lies inside the bar, which covers y 20 to 30; the point (1000, 1000) lies
    // outside every node.
    EXPECT_TRUE(::ui_click(ui_, 15, 25));
    EXPECT_FALSE(::ui_click(ui_, 1000, 1000));
    char* name = ::ui_pop_clicked_name(ui_);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "bar"); // the copy lies on the original with the same z: the lower index wins
    ::pickers_free_c_string(name);
    // Only the one hit was queued, so a second pop gives null.
    EXPECT_EQ(::ui_pop_clicked_name(ui_), nullptr);

    EXPECT_TRUE(::ui_scroll(ui_, 15, 25, 0.05));
    EXPECT_FALSE(::ui_any_typing(ui_));
}

// Screens ask for their nodes every frame: a missing name is told once per load of the definitions.
TEST_F(FlatUi, UnknownNamesPrintOncePerLoadAndChangeNothing) {
    // Stands for one frame's queries: two unknown names, one known name, and an out-pointer pair
    // that must stay untouched.
    const auto ask_as_a_frame_does = [](::UiState* ui, int32_t* x0, int32_t* x1) {
        ::ui_set_text(ui, "nope", "x");
        EXPECT_FALSE(::ui_is_shown(ui, "nope"));
        EXPECT_FALSE(::ui_is_active(ui, "nope"));
        EXPECT_FALSE(::ui_node_overflows_screen(ui, "other"));
        ::ui_node_x_range(ui, "nope", x0, x1);
        ::ui_set_text(ui, "panel", "there");
    };
    testing::internal::CaptureStdout();
    int32_t x0 = 7, x1 = 8;
    for (int frame = 0; frame < 50; ++frame)
        ask_as_a_frame_does(ui_, &x0, &x1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't find node named 'nope'\nCan't find node named 'other'\n");
    // A missing node leaves both range outputs as they were.
    EXPECT_EQ(x0, 7);
    EXPECT_EQ(x1, 8);

    // The same definitions loaded again (a new game, a reload) tell once more.
    ::UiState* again = ::ui_new(dir_.path().c_str());
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame)
        ask_as_a_frame_does(again, &x0, &x1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't find node named 'nope'\nCan't find node named 'other'\n");
    ::ui_free(again);

    // A stacker says what it cannot do.
    testing::internal::CaptureStdout();
    ::ui_set_text(ui_, "list", "x");
    // A known node without the feature gets its own message, printed even though the name was
    // found.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AutoStacker doesn't have a text feature\n");
}

// The level is taken as a signed byte and clamped to -30..30: 200 becomes -56 and then -30.
// Stepping past either end returns false.
TEST_F(FlatUi, ScaleLevelKeepsTheLowByteAndClamps) {
    EXPECT_EQ(::ui_scale(ui_), 1.0f);
    ::ui_set_scale_level(ui_, 200); // low byte: -56
    EXPECT_EQ(::ui_scale_level(ui_), -30);
    EXPECT_TRUE(::ui_scale_step_up(ui_));
    EXPECT_EQ(::ui_scale_level(ui_), -29);
    ::ui_set_scale_level(ui_, 30);
    EXPECT_FALSE(::ui_scale_step_up(ui_));
    EXPECT_TRUE(::ui_scale_step_down(ui_));
    EXPECT_EQ(::ui_scale_level(ui_), 29);
}

} // namespace
} // namespace quarvane

/*
 * Checks how a drawn UiState routes pointer and keyboard input: which node a point hits, what
 * clicks run and queue, which stacker the wheel scrolls, where typed text goes and how it is
 * trimmed, and what the diagnostics print and measure. ui_drawn parses a UI text, lays it out on a
 * 1920 by 1080 screen and drains the queued draw commands, so each case starts with placed nodes
 * and an empty queue. The at() helper gives a pixel rectangle as x, width, y, height, which the
 * hit edges below bear out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/ui_state.h"
#include "ui_test_util.h"

namespace quarvane {
namespace {

using test::at;
using test::button;
using test::drain;
using test::only;
using test::ui_from;

std::unique_ptr<UiState> ui_drawn(const std::string& text) {
    auto ui = ui_from(text);
    ui->resize_and_draw(1920, 1080);
    drain(ui->draw_queue());
    return ui;
}

TEST(UiInput, HitOrderIsZThenIndex) {
    auto ui =
        ui_drawn("{" + button("a", at(0, 100, 0, 100)) + button("b", at(50, 100, 0, 100)) +
                 button("c", at(0, 100, 200, 100) + ", z: 1") + button("d", at(0, 100, 200, 100) + ", z: 2") +
                 button("e", at(0, 100, 400, 100) + ", z: 9, allow_clicks_thru: true") +
                 button("f", at(0, 100, 400, 100)) + "\"stacker\": AutoStacker()," + "}");
    EXPECT_EQ(ui->hit_test(75, 50), ui->index_of("a"));  // equal z: the lower index
    EXPECT_EQ(ui->hit_test(75, 250), ui->index_of("d")); // higher z, whatever the index
    EXPECT_EQ(ui->hit_test(75, 450), ui->index_of("f")); // clicks pass through "e"
    EXPECT_EQ(ui->hit_test(500, 500), std::nullopt);     // stackers are never hit
    // Edges: the rectangle is half open.
    EXPECT_EQ(ui->hit_test(149, 99), ui->index_of("b"));
    EXPECT_EQ(ui->hit_test(150, 50), std::nullopt);
}

// Listeners run in the order added; one that returns true is removed after it runs, one that
// returns false stays. The first click runs "once" and "always", and the third listener adds
// "added" and is removed without output; the second click runs "always" and then "added".
TEST(UiInput, ClicksRunListenersThenQueueTheName) {
    auto ui = ui_drawn("{" + button("ok", at(0, 100, 0, 100)) + button("bare", at(200, 100, 0, 100)) + "}");
    const std::size_t ok = ui->index_of("ok");
    std::vector<std::string> calls;
    ui->add_click_listener(ok, [&] {
        calls.push_back("once");
        return true;
    });
    ui->add_click_listener(ok, [&] {
        calls.push_back("always");
        return false;
    });
    ui->add_click_listener(ok, [&] {
        // A listener adding another to the same node: it runs from the next click on.
        if (calls.size() < 4)
            ui->add_click_listener(ok, [&] {
                calls.push_back("added");
                return true;
            });
        return true;
    });
    EXPECT_TRUE(ui->click(10, 10));
    EXPECT_TRUE(ui->click(10, 10));
    EXPECT_TRUE(ui->click(210, 10)); // no listeners: still taken
    // Nothing under the point: the click is not taken and no name is queued.
    EXPECT_FALSE(ui->click(500, 500));
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "always", "always", "added"}));
    // Names come out in click order, one per taken click.
    EXPECT_EQ(ui->pop_clicked_name(), "ok");
    EXPECT_EQ(ui->pop_clicked_name(), "ok");
    EXPECT_EQ(ui->pop_clicked_name(), "bare");
    EXPECT_EQ(ui->pop_clicked_name(), std::nullopt);
}

TEST(UiInput, WheelScrollsTheListUnderABlockingButton) {
    auto ui = ui_drawn("{" + button("panel", at(0, 200, 0, 100)) +
                       "\"list\": AutoStacker(within: \"panel\", behavior: VerticalScroll),"
                       "\"front\": AutoStacker(within: \"panel\", behavior: VerticalScroll),"
                       "\"plain\": AutoStacker(within: \"panel\")," +
                       button("row", "within: \"list\", " + at(0, 200, 0, 500)) +
                       button("cover", at(0, 200, 0, 100) + ", z: 10") + "}");
    const std::size_t list = ui->index_of("list");
    const std::size_t front = ui->index_of("front");
    // cover lies over the panel with z 10 and is what a hit test finds here, yet the wheel below
    // still reaches a scrollable stacker beneath it.
    EXPECT_EQ(ui->hit_test(10, 10), ui->index_of("cover"));
    // Two scrollable stackers of equal z: the lower index ("front" sorts before "list").
    EXPECT_TRUE(ui->scroll(10, 10, 0.05));
    // One wheel turn leaves the stacker's scroll amount at exactly the delta given.
    EXPECT_EQ(ui->node(front).scroll_amount_mut(), 0.05);
    // Once hidden, front is skipped and the same wheel turn goes to list.
    ui->set_shown(front, false);
    EXPECT_TRUE(ui->scroll(10, 10, 0.05));
    EXPECT_EQ(ui->node(list).scroll_amount_mut(), 0.05);
    // False when no scrollable stacker lies under the point.
    EXPECT_FALSE(ui->scroll(500, 500, 0.05));
}

TEST(UiInput, TypingGoesToTheFirstShownTypingNode) {
    auto ui = ui_drawn("{" + button("a field", "typable: true") + button("b field", "typable: true") + "}");
    const std::size_t a = ui->index_of("a field");
    const std::size_t b = ui->index_of("b field");
    // Both fields are typable from the start, so typing is on without any call.
    EXPECT_TRUE(ui->any_typing());
    ui->type_text("hi");
    // Text goes to "a field", the lower index; the other field stays without text, nullopt rather
    // than an empty string.
    EXPECT_EQ(ui->text(a), "hi");
    EXPECT_EQ(ui->text(b), std::nullopt);
    ui->set_shown(a, false);
    ui->type_text("x");
    EXPECT_EQ(ui->text(b), "x");
    // With the last typing node turned off, typed text is dropped.
    ui->set_typing(b, false);
    EXPECT_FALSE(ui->any_typing());
    ui->type_text("ignored");
    EXPECT_EQ(ui->text(b), "x");
}

TEST(UiInput, BackspaceRemovesWholeCharacters) {
    auto ui = ui_drawn("{" + button("field", "typable: true") + "}");
    const std::size_t f = ui->index_of("field");
    // 'a' takes one byte, é two and € three; each backspace removes one whole UTF-8 character.
    ui->type_text("a\xC3\xA9\xE2\x82\xAC"); // a, é, €
    ui->backspace();
    EXPECT_EQ(ui->text(f), "a\xC3\xA9");
    ui->backspace();
    EXPECT_EQ(ui->text(f), "a");
    ui->backspace();
    // Removing the last character leaves no text at all rather than an empty string, and a further
    // backspace changes nothing.
    EXPECT_EQ(ui->text(f), std::nullopt);
    ui->backspace();
    EXPECT_EQ(ui->text(f), std::nullopt);
    // A four-byte character also goes in one backspace, and typing the empty string does not
    // create an empty text.
    ui->type_text("\xF0\x9F\x8F\x99");
    ui->backspace();
    EXPECT_EQ(ui->text(f), std::nullopt);
    ui->type_text("");
    EXPECT_EQ(ui->text(f), std::nullopt);
}

TEST(UiInput, TypedTextStopsAtTheLimitOnAWholeCharacter) {
    auto ui = ui_drawn("{" + button("field", "typable: true") + "}");
    const std::size_t f = ui->index_of("field");
    // One byte below the limit; the two-byte é would cross it and is dropped whole rather than cut
    // in half.
    ui->type_text(std::string(UiState::kMaxTypedBytes - 1, 'a'));
    ui->type_text("\xC3\xA9"); // two bytes: one too many
    EXPECT_EQ(ui->text(f)->size(), UiState::kMaxTypedBytes - 1);
    // b fills the last byte, so the é after it is dropped, leaving exactly kMaxTypedBytes.
    ui->type_text("b\xC3\xA9");
    EXPECT_EQ(ui->text(f)->size(), UiState::kMaxTypedBytes);
    ui->backspace();
    // Backspace freed one byte; of the pasted megabyte only one z fits, and it ends up last.
    ui->type_text(std::string(1 << 20, 'z')); // a pasted megabyte
    EXPECT_EQ(ui->text(f)->size(), UiState::kMaxTypedBytes);
    EXPECT_EQ(ui->text(f)->back(), 'z');
}

TEST(UiInput, DiagnosticsPrintTheHoveredNameAndMeasureNodes) {
    // The raw string gives a name with literal quotes; print_hovered writes it quoted with the
    // inner quotes escaped, inside Some(...), or prints None over empty space.
    auto ui = ui_drawn("{" + button(R"(say \"hi\")", at(0, 100, 0, 100)) +
                       button("wide", at(1900, 100, 0, 10)) + "}");
    testing::internal::CaptureStdout();
    ui->print_hovered(10, 10);
    ui->print_hovered(500, 500);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Hovered element: Some(\"say \\\"hi\\\"\")\nHovered element: None\n");
    // wide spans x 1900 to 2000, past the 1920-pixel screen; node_x_range gives its left and right
    // edges.
    EXPECT_TRUE(ui->node_overflows_screen(ui->index_of("wide")));
    EXPECT_FALSE(ui->node_overflows_screen(ui->index_of("say \"hi\"")));
    EXPECT_EQ(ui->node_x_range(ui->index_of("wide")), (std::pair<std::int32_t, std::int32_t>{1900, 2000}));
}

} // namespace
} // namespace quarvane

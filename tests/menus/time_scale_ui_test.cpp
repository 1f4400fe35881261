/*
 * Tests how TimeScaleUi ties a UI's time buttons to a scale value: poll reports the last click
 * since the previous poll as a (changed, scale) pair, set_active lights the button for a scale and
 * unlights the others, and a nonzero scale is remembered as the last running one. Buttons absent
 * from the UI are passed over.
 */
#include "core/menus/time_scale_ui.h"

#include <utility>

#include <gtest/gtest.h>

#include "menus_test_util.h"

namespace quarvane {
namespace {

using test::button_def;
using test::ui_of;

// Four buttons 100 apart on one row, for scales 0, 1, 3 and 10; a click at x 210 lands on the one
// at 200, scale 3.
const std::string kAllFour = button_def("miscs - time=0", 0, 0) + button_def("miscs - time=1", 100, 0) +
                             button_def("miscs - time=3", 200, 0) + button_def("miscs - time=10", 300, 0);

TEST(TimeScaleUi, LastClickOfAFrameWins) {
    auto ui = ui_of(kAllFour);
    TimeScaleUi buttons(*ui);
    EXPECT_EQ(buttons.poll().first, false);
    ASSERT_TRUE(ui->click(210, 10)); // 3
    ASSERT_TRUE(ui->click(310, 10)); // 10
    EXPECT_EQ(buttons.poll(), std::make_pair(true, std::uint8_t{10}));
    // The clicks were used up by the previous poll, so with no new click it reports no change.
    EXPECT_FALSE(buttons.poll().first);
    ASSERT_TRUE(ui->click(10, 10));
    EXPECT_EQ(buttons.poll(), std::make_pair(true, std::uint8_t{0}));
}

TEST(TimeScaleUi, PauseKeepsTheLastRunningScale) {
    auto ui = ui_of(kAllFour);
    TimeScaleUi buttons(*ui);
    // Before any set_active the last running scale is 1 and no button is active.
    EXPECT_EQ(buttons.last_running_scale(), 1);
    EXPECT_EQ(buttons.active_button(), std::nullopt);
    buttons.set_active(*ui, 3);
    EXPECT_TRUE(ui->is_active(ui->index_of("miscs - time=3")));
    // Pausing with 0 does not overwrite the last running scale, so it stays 3.
    buttons.set_active(*ui, 0);
    EXPECT_FALSE(ui->is_active(ui->index_of("miscs - time=3")));
    EXPECT_TRUE(ui->is_active(ui->index_of("miscs - time=0")));
    EXPECT_EQ(buttons.last_running_scale(), 3);
    // Resuming at the last running scale.
    buttons.set_active(*ui, buttons.last_running_scale());
    EXPECT_FALSE(ui->is_active(ui->index_of("miscs - time=0")));
    EXPECT_EQ(buttons.active_button(), ui->index_of("miscs - time=3"));
}

TEST(TimeScaleUi, MissingButtonsAreSkipped) {
    // Only pause and normal exist: 10 has no button but still becomes the last running scale.
    auto ui = ui_of(button_def("miscs - time=0", 0, 0) + button_def("miscs - time=1", 100, 0));
    TimeScaleUi buttons(*ui);
    buttons.set_active(*ui, 1);
    // Scale 10 has no button, yet the button for 1 is still unlit and 10 is still recorded.
    buttons.set_active(*ui, 10);
    EXPECT_EQ(buttons.active_button(), std::nullopt);
    EXPECT_FALSE(ui->is_active(ui->index_of("miscs - time=1")));
    EXPECT_EQ(buttons.last_running_scale(), 10);

    // None of the four defined: nothing fails and nothing is ever active.
    testing::internal::CaptureStdout();
    auto bare = ui_of(button_def("other", 0, 0));
    TimeScaleUi none(*bare);
    // With none of the four buttons present, the scale is still recorded while poll and
    // active_button stay empty.
    none.set_active(*bare, 3);
    EXPECT_FALSE(none.poll().first);
    EXPECT_EQ(none.active_button(), std::nullopt);
    EXPECT_EQ(none.last_running_scale(), 3);
    EXPECT_FALSE(bare->is_active(bare->index_of("other")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // skipped without a message
}

} // namespace
} // namespace quarvane

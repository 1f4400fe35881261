// The confirm-exit dialog through its flat functions, as the front end drives it.
#include "quarvane/flat/menus.h"

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/menus/confirm_exit.h"
#include "core/ui/flat_handles.h"
#include "menus_test_util.h"

namespace quarvane {
namespace {

using test::button_def;
using test::ui_of;

// The back node has confirm and cancel buttons under it. The dialog is created through the flat
// functions on the flat UI handle and freed in TearDown.
class ConfirmExitTest : public testing::Test {
protected:
    void SetUp() override {
        ui_ = ui_of(button_def("confirm exit - back", 0, 0) +
                    button_def("confirm exit - confirm button", 0, 100, "confirm exit - back") +
                    button_def("confirm exit - cancel button", 200, 100, "confirm exit - back"));
        ui = to_flat(ui_.get());
        dialog = confirm_exit_new(ui);
        // The back node is hidden after creation, so each test starts with the dialog closed.
        ui_->set_shown(ui_->index_of("confirm exit - back"), false);
    }
    void TearDown() override { confirm_exit_free(dialog); }

    // (10, 110) falls inside the confirm button at (0, 100) and (210, 110) inside the cancel
    // button at (200, 100). The assert fails the test if a click lands on no node.
    void click_confirm() { ASSERT_TRUE(ui_->click(10, 110)); }
    void click_cancel() { ASSERT_TRUE(ui_->click(210, 110)); }

    std::unique_ptr<UiState> ui_;
    ::UiState* ui = nullptr;
    ::ConfirmExit* dialog = nullptr;
};

TEST_F(ConfirmExitTest, ConfirmGivesOneThenTheClosedDialogGivesTwo) {
    // Poll results as traced here: 2 while closed, 0 while open and undecided, 1 after confirm.
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 2); // never opened
    confirm_exit_open(dialog, ui);
    EXPECT_TRUE(confirm_exit_is_open(dialog, ui));
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 0);
    click_confirm();
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 1);
    EXPECT_FALSE(confirm_exit_is_open(dialog, ui));
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 2);
}

// Two clicks before one poll: only the first decides, and the second is discarded.
TEST_F(ConfirmExitTest, FirstDecisionOfAFrameWins) {
    confirm_exit_open(dialog, ui);
    click_confirm();
    click_cancel();
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 1);

    confirm_exit_open(dialog, ui);
    click_cancel();
    click_confirm();
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 2);
    EXPECT_FALSE(confirm_exit_is_open(dialog, ui));
    // The confirm that lost was not kept for the next opening.
    confirm_exit_open(dialog, ui);
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 0);
}

TEST_F(ConfirmExitTest, CloseCancelsAtTheNextPoll) {
    confirm_exit_open(dialog, ui);
    confirm_exit_close(dialog, ui);
    // Close only asks for closing; the dialog stays shown until the poll reports 2 and hides it.
    EXPECT_TRUE(confirm_exit_is_open(dialog, ui)); // hidden only by the poll
    EXPECT_EQ(confirm_exit_poll(dialog, ui), 2);
    EXPECT_FALSE(confirm_exit_is_open(dialog, ui));
}

// Without a cancel button, the constructor throws BrokenInvariant with the lookup's "no entry
// found for key" message.
TEST(ConfirmExit, MissingNodeStopsCreation) {
    auto ui =
        ui_of(button_def("confirm exit - back", 0, 0) + button_def("confirm exit - confirm button", 0, 100));
    try {
        ConfirmExit dialog(*ui);
        FAIL() << "created without a cancel button";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "no entry found for key");
    }
}

} // namespace
} // namespace quarvane

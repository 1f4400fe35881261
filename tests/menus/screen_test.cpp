// The shared construction of the core's screens: click listeners that send fixed messages on one
// channel and a poll that takes them in click order.
#include "core/menus/screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/menus/confirm_exit.h"
#include "menus_test_util.h"

namespace quarvane {
namespace {

using test::button_def;
using test::ui_of;

// The smallest screen of the pattern: a root, two buttons, open and close that only show and hide.
struct TwoButtonScreen {
    explicit TwoButtonScreen(UiState& ui)
        : root(ui.index_of("pair - back")), a(ui.index_of("pair - a")), b(ui.index_of("pair - b")) {
        auto [sender, receiver] = make_channel<int>();
        add_screen_listener(ui, a, sender, 1);
        add_screen_listener(ui, b, sender, 2);
        rx.emplace(std::move(receiver));
    }
    void open(UiState& ui) { ui.set_shown(root, true); }
    void close(UiState& ui) { ui.set_shown(root, false); }
    std::vector<int> poll() {
        std::vector<int> got;
        drain_messages(*rx, [&](int m) { got.push_back(m); });
        return got;
    }

    std::size_t root, a, b;
    std::optional<Receiver<int>> rx;
};

const std::string kPairDefs =
    button_def("pair - back", 0, 0) + button_def("pair - a", 0, 100) + button_def("pair - b", 200, 100);

TEST(ScreenPattern, ClicksOfOneFrameArriveInClickOrderInOnePoll) {
    auto ui = ui_of(kPairDefs);
    TwoButtonScreen screen(*ui);
    ASSERT_TRUE(ui->click(210, 110)); // b
    ASSERT_TRUE(ui->click(10, 110));  // a
    ASSERT_TRUE(ui->click(210, 110)); // b
    EXPECT_EQ(screen.poll(), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(screen.poll(), std::vector<int>{}); // nothing left for the next frame
    // The message is queued before the front end learns the clicked name.
    EXPECT_EQ(ui->pop_clicked_name(), "pair - b");
}

TEST(ScreenPattern, ReopeningAddsNoListener) {
    auto ui = ui_of(kPairDefs);
    TwoButtonScreen screen(*ui);
    for (int i = 0; i < 5; ++i) {
        screen.open(*ui);
        screen.close(*ui);
    }
    screen.open(*ui);
    ASSERT_TRUE(ui->click(10, 110));
    EXPECT_EQ(screen.poll(), std::vector<int>{1});
}

TEST(ScreenPattern, CoreListenerStopsWhenItsScreenIsGone) {
    auto ui = ui_of(kPairDefs);
    auto screen = std::make_unique<TwoButtonScreen>(*ui);
    screen.reset();
    try {
        ui->click(10, 110);
        FAIL() << "the click went through";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "called `Result::unwrap()` on an `Err` value");
    }
}

TEST(ScreenPattern, RemovableListenerAnswersWhetherTheSendFailed) {
    auto [sender, receiver] = make_channel<int>();
    auto listener = removable_listener(sender, 7);
    EXPECT_FALSE(listener());
    EXPECT_EQ(receiver.try_recv(), 7);
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(listener()); // the UI removes it; nothing was sent
}

TEST(ScreenPattern, RemovableListenersOfADroppedScreenFallAwayAtTheirFirstClick) {
    auto ui = ui_of(kPairDefs);
    const std::size_t a = ui->index_of("pair - a");
    std::optional<Receiver<int>> old_rx;
    {
        auto [tx, rx] = make_channel<int>();
        ui->add_click_listener(a, removable_listener(tx, 1));
        old_rx.emplace(std::move(rx));
    }
    auto [tx, rx] = make_channel<int>();
    ui->add_click_listener(a, removable_listener(tx, 2));
    old_rx.reset(); // the old screen is dropped
    ui->click(10, 110);
    ui->click(10, 110);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(ScreenPattern, MessageTakenWhileTheRootIsHiddenFollowsThePollTable) {
    // Confirm exit: a message taken while the dialog is hidden changes nothing.
    auto ui = ui_of(button_def("confirm exit - back", 0, 0) +
                    button_def("confirm exit - confirm button", 0, 100, "confirm exit - back") +
                    button_def("confirm exit - cancel button", 200, 100, "confirm exit - back"));
    ConfirmExit dialog(*ui);
    const std::size_t back = ui->index_of("confirm exit - back");
    ui->set_shown(back, false);
    ui->node(ui->index_of("confirm exit - confirm button")).exec_click_listeners();
    EXPECT_EQ(dialog.poll(*ui), ConfirmExit::Cancelled);
    EXPECT_FALSE(ui->is_shown(back));
    // Nothing was kept for a later opening.
    dialog.open(*ui);
    EXPECT_EQ(dialog.poll(*ui), ConfirmExit::Undecided);
}

} // namespace
} // namespace quarvane

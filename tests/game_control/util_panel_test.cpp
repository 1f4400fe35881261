// The utility rows of the query panel over a small UI and a front state fed with network reports.
#include "core/game_control/util_panel.h"

#include <string>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/ui/simple_button.h"
#include "tests/front_state/front_harness.h"
#include "tests/menus/menus_test_util.h"

namespace quarvane::game_control {
namespace {

using front_state::testing::Harness;
using I = sim::InfoUpdate;

// The table fixes how util_usage_color maps use to colour: zero capacity, full use and over-use
// are red, an idle network is green, and use in between moves through yellow. The trailing
// comments give the intermediate value f and the channel b truncated from it. In the shown rows
// the red channel is twice b (b = 74 gives 148, b = 1 gives 2). The two UINT64_MAX rows check both
// extremes: the largest usage over capacity 1 stays red, and usage 1 over the largest capacity
// stays green.
TEST(UtilUsageColor, GreenThroughYellowToRed) {
    const struct {
        std::uint64_t usage, capacity;
        draw::Color color;
    } cases[] = {
        {0, 0, {255, 0, 0, 255}},      // no capacity: red
        {5, 0, {255, 0, 0, 255}},      //
        {0, 120, {0, 255, 0, 255}},    // idle: green (b = 0.5 truncated to 0)
        {60, 120, {255, 254, 0, 255}}, // f = 128.0: yellow
        {35, 120, {148, 255, 0, 255}}, // f = 74.875, b = 74
        {1, 255, {2, 255, 0, 255}},    // f = 1.5, b = 1
        {120, 120, {255, 0, 0, 255}},  // full
        {500, 120, {255, 0, 0, 255}},  // over-used: clamped
        {UINT64_MAX, 1, {255, 0, 0, 255}}, {1, UINT64_MAX, {0, 255, 0, 255}},
    };
    // The failure message prints the usage and capacity, so a broken row in the table can be
    // found.
    for (const auto& c : cases)
        EXPECT_EQ(util_usage_color(c.usage, c.capacity), c.color) << c.usage << " / " << c.capacity;
}

// A UI holding a label and value button pair for power, water and sewer, plus the util title node.
// It sits next to a front-state harness that is fed simulated network reports.
class UtilPanelTest : public ::testing::Test {
protected:
    UtilPanelTest() : h(false, false) {
        std::string defs;
        int y = 0;
        // Rows are 50 pixels apart (y = 0, 50, 100), with labels at x 0 and values at x 100, so no
        // two nodes overlap. The title at y 200 lies below all three rows.
        for (const char* u : {"power", "water", "sewer"}) {
            defs += test::button_def(std::string("query - ") + u + " network - label", 0, y);
            defs += test::button_def(std::string("query - ") + u + " network - value", 100, y);
            y += 50;
        }
        defs += test::button_def("query - util - title", 0, 200);
        ui = test::ui_of(defs);
        title = ui->index_of("query - util - title");
    }
    // Builds a node name in the same "query - <utility> network - <part>" form the constructor
    // used, so lookups match the definitions.
    std::size_t node(const std::string& utility, const char* part) {
        return ui->index_of("query - " + utility + " network - " + part);
    }
    // Sends the network's capacity and usage, then ties the tile to that network id. The drain
    // comes after both reports, so the panel calls that follow can see them.
    void network(UtilId util, std::uint64_t id, std::uint64_t capacity, std::uint64_t usage, TilePos at) {
        h.info(I::UtilNetworkUpdate{util, id, capacity, usage});
        h.info(I::UtilNetworkAt{at, util, id});
        h.front->drain_sim_messages();
    }
    // "shown text colour" of a row, or "hidden".
    std::string row(const std::string& utility) {
        // Only the label decides whether a row counts as shown. The value text and colour are read
        // only for a shown row.
        if (!ui->tree(node(utility, "label")).shown) return "hidden";
        const std::size_t v = node(utility, "value");
        // Formats the packed colour as eight hex digits. The expectations show the byte order:
        // {148, 255, 0, 255} packs to FF00FF94, with alpha first and red last.
        return ui->text(v).value_or("<none>") + " " +
               fmt::format("{:08X}", dynamic_cast<SimpleButton&>(ui->node(v)).text_color().packed());
    }

    Harness h;
    std::unique_ptr<UiState> ui;
    std::size_t title = 0;
};

// Tile (3, 3) lies only on water network 0 (35 of 120). Tile (4, 4) lies on power 0 (no capacity),
// sewer 1 (60 of 120) and water 2, whose usage of 50 exceeds its capacity of 10.
TEST_F(UtilPanelTest, RowsFollowTheNetworksOfTheTile) {
    network(UtilId::Water, 0, 120, 35, {3, 3});
    network(UtilId::Power, 0, 0, 0, {4, 4});
    network(UtilId::Sewer, 1, 120, 60, {4, 4});
    network(UtilId::Water, 2, 10, 50, {4, 4});
    // The title starts hidden, so the next show must be what turns it on.
    ui->set_shown(title, false);

    util_network_panel_show(*ui, *h.front, {3, 3}); // water only
    EXPECT_EQ(row("power"), "hidden");
    EXPECT_EQ(row("water"), "35 / 120 FF00FF94");
    EXPECT_EQ(row("sewer"), "hidden");
    EXPECT_TRUE(ui->tree(title).shown);

    util_network_panel_show(*ui, *h.front, {4, 4}); // all three
    // Zero capacity and over-use both give red FF0000FF. Sewer at exactly half use gives {255,
    // 254, 0}, packed as FF00FEFF.
    EXPECT_EQ(row("power"), "0 / 0 FF0000FF");
    EXPECT_EQ(row("water"), "50 / 10 FF0000FF");
    EXPECT_EQ(row("sewer"), "60 / 120 FF00FEFF");

    // No network at all: rows hidden, the title left as it was (hidden here, then shown).
    for (bool title_shown : {false, true}) {
        ui->set_shown(title, title_shown);
        // No network was reported at (9, 9).
        util_network_panel_show(*ui, *h.front, {9, 9});
        for (const char* u : {"power", "water", "sewer"})
            EXPECT_EQ(row(u), "hidden") << u;
        EXPECT_EQ(ui->tree(title).shown, title_shown);
    }
}

// After hide, the three rows are hidden but the title is left shown.
TEST_F(UtilPanelTest, HideClearsTheRowsOnly) {
    network(UtilId::Power, 0, 10, 1, {0, 0});
    network(UtilId::Water, 0, 10, 1, {0, 0});
    network(UtilId::Sewer, 0, 10, 1, {0, 0});
    util_network_panel_show(*ui, *h.front, {0, 0});
    // This guards the check after hide: the rows must be visible before hide is called.
    ASSERT_NE(row("sewer"), "hidden");
    util_network_panel_hide(*ui);
    for (const char* u : {"power", "water", "sewer"})
        EXPECT_EQ(row(u), "hidden") << u;
    EXPECT_TRUE(ui->tree(title).shown);
}

// The UI has only the power row, with no water or sewer rows and no title, so both show and hide
// throw BrokenInvariant.
TEST(UtilPanel, MissingNodeIsABrokenInstallation) {
    Harness h(false, false);
    ::testing::internal::CaptureStdout();
    auto ui = test::ui_of(test::button_def("query - power network - label", 0, 0) +
                          test::button_def("query - power network - value", 0, 50));
    ::testing::internal::GetCapturedStdout();
    EXPECT_THROW(util_network_panel_show(*ui, *h.front, {0, 0}), BrokenInvariant);
    EXPECT_THROW(util_network_panel_hide(*ui), BrokenInvariant);
}

} // namespace
} // namespace quarvane::game_control

// The tutorial on small fixture cities: a front state fed through its own channels, as the
// simulation would feed it.
#include "core/menus/tutorial.h"
#include "tests/front_state/front_harness.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ui/highlight_groups.h"
#include "core/ui/simple_button.h"
#include "menus_test_util.h"

namespace quarvane {
namespace {

using front_state::testing::Harness;
using test::button_def;
using test::ui_of;
using I = sim::InfoUpdate;

// The test prototypes plus a fire station and one grown building of each zone type.
std::shared_ptr<const AllProtos> tutorial_protos() {
    // The shared test prototypes are copied into a new AllProtos, so the additions below stay out
    // of the shared set.
    auto all = std::make_shared<AllProtos>(*front_state::testing::test_protos());
    // Each added prototype is a copy of "house" under a new name and zone. It is registered both
    // by name and in the list. With fire set, it gets a fire-safety area of effect.
    const auto add = [&](const char* name, std::optional<ZoneType> zone, bool fire) {
        auto p = std::make_shared<BldgProto>(*all->find("house"));
        // The id is taken before push_back, so each added prototype's id equals the position it
        // lands at in protos.
        p->id = all->protos.size();
        p->name = name;
        p->zone = zone;
        if (fire) p->fire_safety = AoeImpact{1, 5, 10};
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    };
    add("fire station", std::nullopt, true);
    add("grown home", ZoneType::Residential, false);
    add("grown shop", ZoneType::Commercial, false);
    add("grown mill", ZoneType::Industrial, false);
    add("sewer plant", std::nullopt, false);
    // The sewer plant gets its sewer output only after it is registered, so the registered
    // prototype itself is edited through the lookup.
    auto& sewer = const_cast<BldgProto&>(*all->find("sewer plant"));
    sewer.util.util_provide[UtilId::Sewer] = 5;
    return all;
}

class TutorialTest : public testing::Test {
protected:
    TutorialTest() : h(false, true, tutorial_protos()) {
        // Output printed while the UI is built is captured and dropped, keeping it out of the test
        // log.
        testing::internal::CaptureStdout();
        ui = ui_of(button_def("tutorial - text", 0, 0) + button_def("tutorial - quit", 0, 100) +
                   button_def("miscs - time=3", 200, 0) + button_def("tools - zones", 300, 0) +
                   button_def("tools - zones - commercial", 400, 0) + button_def("views - aoe", 500, 0));
        testing::internal::GetCapturedStdout();
        // The TutorialUi is built from *ui, so it is created only once ui exists. The member order
        // puts tutorial after ui, so it is destroyed before the UI it was built from.
        tutorial.emplace(*ui);
        text = ui->index_of("tutorial - text");
        quit = ui->index_of("tutorial - quit");
    }

    // Runs one frame of step s against the fixture's front state and UI, and returns the step the
    // next frame should run.
    TutorialStep step(TutorialStep s) { return tutorial_step(s, *tutorial, *h.front, *ui); }
    bool highlighted(std::string_view name) {
        // The dynamic_cast to a reference throws std::bad_cast if the named node is not a
        // SimpleButton.
        return dynamic_cast<SimpleButton&>(ui->node(ui->index_of(name))).has_tutorial_highlight();
    }
    std::string shown_text() { return ui->text(text).value_or("<none>"); }
    // Zones the single tile (x, y) through the front state, the way the player's tool would.
    void zone(std::int32_t x, std::int32_t y, ZoneType type) { h.front->zone_change(x, y, type, false); }

    Harness h;
    std::unique_ptr<UiState> ui;
    std::optional<TutorialUi> tutorial;
    std::size_t text = 0, quit = 0;
};

// Deducting 79999 leaves 20001 and deducting 80001 leaves 20000, so the balance starts at 100000.
// Step 0 raises anything below 20000 to exactly 20000. For example, 100000 - 200000 = -100000
// becomes 20000.
TEST_F(TutorialTest, TreasuryFloor) {
    const struct {
        std::int64_t deduct, after;
    } cases[] = {{80001, 20000}, {80000, 20000}, {79999, 20001}, {200000, 20000}};
    for (const auto& c : cases) {
        // Each case needs an untouched treasury, so it gets a fresh harness while reusing the
        // fixture's tutorial and UI.
        Harness fresh(false, true, tutorial_protos());
        fresh.front->deduct_cash(c.deduct);
        tutorial_step(0, *tutorial, *fresh.front, *ui);
        EXPECT_EQ(fresh.front->treasury_balance(), c.after) << c.deduct;
        // Exactly one message is expected after the step, so raising the balance adds none of its
        // own.
        EXPECT_EQ(fresh.sent().size(), 1u) << "the floor is set, not sent";
    }
}

TEST_F(TutorialTest, UtilityBuildingsAdvanceThroughTheFirstSteps) {
    EXPECT_EQ(step(0), 0);
    // With nothing built, step 0 stays at 0, and its panel opens with a [0/1] counter.
    EXPECT_EQ(shown_text().substr(0, 27), "Place a power plant. [0/1]\n");
    EXPECT_TRUE(ui->is_shown(text));
    EXPECT_TRUE(ui->is_shown(quit));
    // The pump provides water and power: steps 0 and 1 pass one frame each.
    h.front->place_building(h.proto("pump"), 0, 0, 0, false, false);
    EXPECT_EQ(step(0), 1);
    // The frame that completes a step hides the text node and clears its text. The next step's
    // panel only appears on a later frame.
    EXPECT_FALSE(ui->is_shown(text));
    EXPECT_EQ(ui->text(text), std::nullopt);
    EXPECT_EQ(step(1), 2);
    // Step 2 is not yet met, so it stays and now shows its own [0/1] text.
    EXPECT_EQ(step(2), 2);
    EXPECT_EQ(shown_text().substr(0, 43), "Place a sewage processing facility. [0/1]\n\n");
    h.front->place_building(h.proto("sewer plant"), 5, 5, 0, false, false);
    EXPECT_EQ(step(2), 3);
}

// There are forty residential tiles on row 0. Pollution of 3 at (3, 0) excludes that tile, but
// pollution of 0 at (4, 0) does not, which gives 39/40. Once (3, 0) drops to 0 all forty count,
// and step 4 moves on to 5.
TEST_F(TutorialTest, PollutedResidentialTilesDoNotCount) {
    for (int x = 0; x < 40; ++x)
        zone(x, 0, ZoneType::Residential);
    zone(0, 5, ZoneType::Commercial);
    h.info(front_state::testing::influence<I::Pollution>({3, 0}, 3));
    h.info(front_state::testing::influence<I::Pollution>({4, 0}, 0)); // 0: as good as absent
    // The queued updates reach the front state only when drained. Without this, the step would
    // still see the old city.
    h.front->drain_sim_messages();
    EXPECT_EQ(step(4), 4);
    EXPECT_NE(shown_text().find("in areas with no pollution. [39/40]"), std::string::npos) << shown_text();
    h.info(front_state::testing::influence<I::Pollution>({3, 0}, 0));
    h.front->drain_sim_messages();
    EXPECT_EQ(step(4), 5);
}

// With the updates below, two of four zones count as served. (0, 0) reaches network 1 at (2, 0),
// which has room. (20, 0) first meets network 2 at (21, 0), whose two figures are equal, so it is
// full. The free network 1 one tile further is not taken. At (40, 0) the unknown network 7 is
// passed over for network 1 at (40, 2). (60, 0) is four tiles from the nearest network tile, which
// is out of reach.
TEST_F(TutorialTest, ServedZoneTilesFollowTheFirstKnownNetworkInReach) {
    // With no zones at all, steps 6 to 8 complete at once (0 of 0), and step 8 turns group 9 on.
    EXPECT_EQ(step(6), 7);
    EXPECT_EQ(step(7), 8);
    // The fast-forward button is not highlighted until step 8 completes.
    EXPECT_FALSE(highlighted("miscs - time=3"));
    EXPECT_EQ(step(8), 9);
    EXPECT_TRUE(highlighted("miscs - time=3"));
    EXPECT_FALSE(ui->is_shown(text)); // step 9's panel comes the next frame
    // Step 9 stays until the time scale is 3, and the harness has not set it.
    EXPECT_EQ(step(9), 9);
    EXPECT_EQ(shown_text().substr(0, 14), "Fast forward.\n");
    EXPECT_NE(shown_text().find("Set the simulation rate to 3X speed."), std::string::npos);

    zone(0, 0, ZoneType::Residential);  // a network with room two tiles away
    zone(20, 0, ZoneType::Residential); // the nearest known network is full, a free one lies further
    zone(40, 0, ZoneType::Commercial);  // only a tile of a network whose totals are unknown
    zone(60, 0, ZoneType::Industrial);  // nothing within reach (four tiles away)
    h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 10, 5});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 2, 10, 10});
    h.info(I::UtilNetworkAt{{2, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{21, 0}, UtilId::Power, 2});
    h.info(I::UtilNetworkAt{{22, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{40, 1}, UtilId::Power, 7});
    h.info(I::UtilNetworkAt{{40, 2}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{64, 0}, UtilId::Power, 1});
    h.front->drain_sim_messages();
    EXPECT_EQ(step(6), 6);
    EXPECT_NE(shown_text().find("Provide all zones [2/4] with electricity"), std::string::npos)
        << shown_text();
}

TEST_F(TutorialTest, BudgetStepsWaitForTheLoadAndABalance) {
    // Until the load is done, step 11 stays and shows a [-1/0] budget figure.
    EXPECT_EQ(step(11), 11);
    EXPECT_EQ(shown_text().substr(0, 29), "Balance your budget [-1/0].\n\n");
    h.load_done();
    // Once load_done is called, the same step passes on its next frame.
    EXPECT_EQ(step(11), 12);

    // A fire station but a deficit: step 12 stays, its first figure met.
    h.sim_places("pump", {30, 30}); // upkeep 30, no tax
    h.front->place_building(h.proto("fire station"), 10, 10, 0, false, false);
    h.front->drain_sim_messages();
    EXPECT_EQ(step(12), 12);
    // Both figures are checked in one string: the fire station count is met at [1/1] while the
    // budget stands at [0/30].
    EXPECT_NE(shown_text().find("Build a fire station [1/1], and balance your budget [0/30]."),
              std::string::npos)
        << shown_text();
    h.sim_places("grown home", {40, 40}); // tax 10: still short
    h.front->drain_sim_messages();
    EXPECT_EQ(step(12), 12);
    // The home's tax of 10 becomes the first figure. It is still below the second figure, now 31,
    // so step 12 stays.
    EXPECT_NE(shown_text().find("balance your budget [10/31]."), std::string::npos) << shown_text();
}

// Only sim-placed buildings whose prototype has a zone count toward step 10. The plain house has
// none, so two shops and homes give [2/3], and the mill makes three.
TEST_F(TutorialTest, GrownBuildingsOfEachZoneTypeAndTheTimeScale) {
    h.sim_places("grown home", {0, 0});
    h.sim_places("grown shop", {5, 5});
    h.sim_places("house", {9, 9}); // no zone: does not count
    h.front->drain_sim_messages();
    EXPECT_EQ(step(10), 10);
    EXPECT_NE(shown_text().find("build a building in each zone type [2/3]."), std::string::npos)
        << shown_text();
    h.sim_places("grown mill", {12, 12});
    h.front->drain_sim_messages();
    EXPECT_EQ(step(10), 11);

    h.front->set_time_scale(10, false);
    // A scale of 10 does not pass step 9; only the exact scale 3 does.
    EXPECT_EQ(step(9), 9);
    h.front->set_time_scale(3, false);
    EXPECT_EQ(step(9), 10);
}

// The panel keeps a step's figure from frame to frame while the city stays the same: every change that
// moves the figure is seen, and the kept figure equals one worked out anew.
TEST_F(TutorialTest, KeptFiguresFollowEveryChangeThatMovesThem) {
    // There is one zone of each type, plus power network 0 with room near (0, 0). The "a network
    // fills" case relies on network 0 serving at least one of these zones, because filling it must
    // move step 6's figure.
    zone(0, 0, ZoneType::Residential);
    zone(1, 0, ZoneType::Commercial);
    zone(2, 0, ZoneType::Industrial);
    h.info(I::UtilNetworkUpdate{UtilId::Power, 0, 10, 5});
    h.info(I::UtilNetworkAt{{0, 3}, UtilId::Power, 0});
    h.front->drain_sim_messages();

    const struct {
        const char* change;
        TutorialStep step;
        std::function<void()> apply;
    } cases[] = {
        {"a power plant", 0, [&] { h.front->place_building(h.proto("pump"), 20, 20, 0, false, false); }},
        {"a sewage plant", 2,
         [&] { h.front->place_building(h.proto("sewer plant"), 30, 30, 0, false, false); }},
        {"an industrial tile", 3, [&] { zone(3, 0, ZoneType::Industrial); }},
        {"an industrial tile rezoned", 3, [&] { zone(3, 0, ZoneType::Residential); }},
        {"pollution on a home", 4,
         [&] {
             h.info(front_state::testing::influence<I::Pollution>({0, 0}, 5));
         }},
        {"a shop unzoned", 5, [&] { h.front->zone_change(1, 0, std::nullopt, false); }},
        {"a network fills", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 0, 5, 5});
         }},
        {"a network with room", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 5, 1});
             h.info(I::UtilNetworkAt{{2, 3}, UtilId::Power, 1});
         }},
        {"a network tile leaves", 6,
         [&] {
             h.info(I::UtilNetworkAt{{2, 3}, UtilId::Power, std::nullopt});
         }},
        {"a full network gains room", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 0, 10, 5});
         }},
        {"a water tile", 7,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Water, 0, 5, 1});
             h.info(I::UtilNetworkAt{{0, 1}, UtilId::Water, 0});
         }},
        {"a grown home", 10,
         [&] {
             h.sim_places("grown home", {40, 40});
         }},
        {"a fire station", 12,
         [&] { h.front->place_building(h.proto("fire station"), 50, 50, 0, false, false); }},
    };
    for (const auto& c : cases) {
        // tutorial->progress returns the figure the panel keeps between frames, while
        // tutorial_progress works it out from the front state alone. They must agree before the
        // change. ASSERT stops the loop if they already differ.
        const TutorialPair before = tutorial->progress(c.step, *h.front).pairs[0];
        ASSERT_EQ(before, tutorial_progress(c.step, *h.front).pairs[0]) << c.change;
        // Each change is drained before the two figures are compared, so the kept figure is
        // checked against the updated city.
        c.apply();
        h.front->drain_sim_messages();
        const TutorialProgress kept = tutorial->progress(c.step, *h.front);
        const TutorialProgress fresh = tutorial_progress(c.step, *h.front);
        ASSERT_EQ(kept.size, fresh.size) << c.change;
        for (std::size_t i = 0; i < fresh.size; ++i)
            EXPECT_EQ(kept.pairs[i], fresh.pairs[i]) << c.change;
        // Requiring the figure to move proves each case really exercises the kept figure's update.
        EXPECT_NE(before, fresh.pairs[0]) << c.change << ": the case moves the figure";
    }
}

TEST_F(TutorialTest, QuitDuringStepFiveEndsTheTutorial) {
    // Group 5 is turned on directly, as if step 5 had begun. The checks after the quit then show
    // that the quit clears it.
    set_highlight_group(5, *ui, true);
    EXPECT_EQ(step(5), 5);
    ASSERT_TRUE(highlighted("tools - zones - commercial"));
    ui->node(quit).exec_click_listeners();
    ui->node(quit).exec_click_listeners(); // any number of signals are one quit
    // After a quit, the step returns kNoTutorial. Every highlight is cleared, both panel nodes are
    // hidden, and the text is emptied.
    EXPECT_EQ(step(5), kNoTutorial);
    EXPECT_FALSE(highlighted("tools - zones - commercial"));
    EXPECT_FALSE(highlighted("views - aoe"));
    EXPECT_FALSE(ui->is_shown(text));
    EXPECT_FALSE(ui->is_shown(quit));
    EXPECT_EQ(ui->text(text), std::nullopt);
}

TEST_F(TutorialTest, StartAndEveryStepText) {
    // start_tutorial begins at step 0. The loop then renders every step's text from 0 to
    // kLastTutorialStep against the front state's own figures.
    EXPECT_EQ(start_tutorial(*ui), 0);
    for (TutorialStep s = 0; s <= kLastTutorialStep; ++s) {
        TutorialProgress p = tutorial_progress(s, *h.front);
        const std::string t = tutorial_text(s, p);
        // A leftover "{}" would mean a figure was not filled into the text.
        EXPECT_EQ(t.find("{}"), std::string::npos) << "step " << int(s) << ": " << t;
        // Three newlines in a row would mean more than one blank line between parts of the text.
        EXPECT_EQ(t.find("\n\n\n"), std::string::npos) << "step " << int(s);
    }
}

// A UI holding only the text node makes the TutorialUi constructor throw BrokenInvariant with the
// lookup's message. FAIL is reached only if nothing is thrown.
TEST(Tutorial, MissingNodeStopsCreation) {
    testing::internal::CaptureStdout();
    auto ui = ui_of(button_def("tutorial - text", 0, 0));
    testing::internal::GetCapturedStdout();
    try {
        TutorialUi tutorial(*ui);
        FAIL() << "created without a quit button";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "no entry found for key");
    }
}

} // namespace
} // namespace quarvane

/*
 * Tests the textual query tool's panel through the UI state: the panel shows while the tool is
 * current, and each hovered tile fills coordinates, a name, utility rows, traffic rows, a tax row
 * and market rows from the fake simulation's answers. Rows hide when their figures are absent,
 * values read as a count over a capacity or limit, and their text colour sets a met need or spare
 * capacity apart from an unmet or full one. Market rows are cloned the first time more are needed
 * and reused afterwards, and underground only the networks' provider figures remain.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/flat_handles.h"
#include "core/ui/simple_button.h"
#include "tools_fixture.h"

namespace quarvane::test {
namespace {

constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// MarketFigures takes its met flag as 1 or 0 in a byte.
MarketFigures Market(std::uint64_t first, std::uint64_t second, bool met) {
    return {first, second, static_cast<std::uint8_t>(met ? 1 : 0)};
}

class QueryPanelTest : public ToolsFixture {
protected:
    QueryTextualTool& tool = tools.Textual();

    void SetUp() override {
        ToolsFixture::SetUp();
        tools.ChooseItem("query - textual");
    }

    UiState& State() { return *from_flat(ui.State()); }
    // Whether the node shows (its own flag and its ancestors').
    bool Shown(const std::string& name) { return State().is_shown(State().index_of(name)); }
    std::string Text(const std::string& name) {
        const std::optional<std::string>& t = State().text(State().index_of(name));
        return t.value_or("<none>");
    }
    std::uint32_t Color(const std::string& name) {
        // The reference cast throws std::bad_cast if the named node is not a SimpleButton.
        return dynamic_cast<const SimpleButton&>(State().node(State().index_of(name))).text_color().packed();
    }
    // Goes through lookup, so a clone that was never made can be asked about.
    bool Exists(const std::string& name) { return State().lookup(name).has_value(); }
};

TEST_F(QueryPanelTest, ThePanelShowsWhileTheToolIsCurrent) {
    EXPECT_TRUE(Shown("query - panel"));
    EXPECT_TRUE(Shown("query - stem"));
    Frame(-3, 12);
    // Negative coordinates print with their sign, and bare land is named Grass.
    EXPECT_EQ(Text("query - coords"), "(-3, 12)");
    EXPECT_EQ(Text("query - name"), "Grass");
    // Hovering reports the tile to the simulation, which the fake keeps in `hovered`.
    EXPECT_EQ(sim.hovered, (Tile{-3, 12}));
    sim.calls.clear();
    tools.ChooseItem("demolish");
    EXPECT_FALSE(Shown("query - panel"));
    EXPECT_FALSE(Shown("query - stem"));
    // Switching tools clears the hovered tile with exactly one call.
    EXPECT_EQ(sim.calls, std::vector<std::string>{"ClearHoveredTile"});
    EXPECT_FALSE(sim.hovered);
}

TEST_F(QueryPanelTest, UtilityRowsShowFillLevelsAndWhetherNeedsAreMet) {
    sim.util.power_provider_used_capacity = 30;
    sim.util.power_provider_total_capacity = 120;
    sim.util.water_consumer_requirement = 10;
    sim.util.water_consumer_receiving = 7;
    sim.util.sewer_consumer_requirement = 10;
    sim.util.sewer_consumer_receiving = 10;
    // The answer's numbers are unsigned 32-bit: the top half of the range reads unsigned.
    sim.util.water_provider_used_capacity = -1;
    sim.util.water_provider_total_capacity = -1;
    Frame(1, 1);
    EXPECT_TRUE(Shown("query - util - title"));
    EXPECT_TRUE(Shown("query - power provide - label"));
    EXPECT_EQ(Text("query - power provide - value"), "30 / 120");
    // A quarter-full provider reads neither kGreen nor kRed, while the full water provider below
    // reads kRed.
    EXPECT_EQ(Color("query - power provide - value"), 0xFF00FF80u);
    EXPECT_EQ(Text("query - water provide - value"), "4294967295 / 4294967295");
    EXPECT_EQ(Color("query - water provide - value"), kRed);
    // Figures left at zero hide a row, as for the sewer provider here.
    EXPECT_FALSE(Shown("query - sewer provide - label"));
    EXPECT_EQ(Text("query - water consume - value"), "7 / 10");
    EXPECT_EQ(Color("query - water consume - value"), kRed);
    EXPECT_EQ(Text("query - sewer consume - value"), "10 / 10");
    EXPECT_EQ(Color("query - sewer consume - value"), kGreen);
    EXPECT_FALSE(Shown("query - power consume - label"));
    // In the surface view the tool asks the network panel to hide.
    EXPECT_EQ(sim.calls.back(), "UtilNetworkPanelHide");

    // Nothing known about the next tile: every utility row and the title go.
    sim.util = {};
    Frame(2, 1);
    for (const char* u : {"water", "sewer", "power"}) {
        EXPECT_FALSE(Shown(std::string("query - ") + u + " provide - label")) << u;
        EXPECT_FALSE(Shown(std::string("query - ") + u + " consume - label")) << u;
    }
    EXPECT_FALSE(Shown("query - util - title"));
}

TEST_F(QueryPanelTest, TrafficRowsShowUsageAgainstTheirLimits) {
    const struct {
        const char* why;
        TrafficInfoAnswer traffic;
        // Aggregate, car, bus, truck: the value text, or nothing when the row is hidden.
        std::optional<std::string> aggregate, car, bus, truck;
        std::uint32_t aggregate_color, car_color;
    } cases[] = {
        {"car without limit, no bus",
         {50.0f, 0, 0, 0, 0, 12, 0xFFFFFFFF, 3, 4},
         std::nullopt,
         "12",
         std::nullopt,
         std::nullopt,
         0,
         kWhite},
        {"limited car and bus",
         {99.5f, 2, 40, 0, 0, 30, 60, 0, 0},
         "100%",
         "30 / 60",
         "2 / 40",
         std::nullopt,
         0xFF0002FF,
         0xFF0002FF},
        {"a percentage the simulation could not compute",
         {std::numeric_limits<float>::quiet_NaN(), 1, 10, 5, 10, 0, 0, 0, 0},
         "0%",
         std::nullopt,
         "1 / 10",
         "5 / 10",
         kGreen,
         0},
        {"no traffic at all", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A car limit of 0xFFFFFFFF shows the bare count 12 in white and leaves the aggregate
        // hidden; 99.5 shows as 100%, and a NaN percentage as 0% in green; a row whose two figures
        // are both 0 hides.
        sim.traffic = c.traffic;
        Frame(1, 1);
        const std::pair<const char*, const std::optional<std::string>*> rows[] = {
            {"road aggregate", &c.aggregate}, {"car", &c.car}, {"bus", &c.bus}, {"truck", &c.truck}};
        for (const auto& [kind, value] : rows) {
            const std::string prefix = std::string("query - traffic - ") + kind;
            EXPECT_EQ(Shown(prefix + " - label"), value->has_value()) << kind;
            if (*value) {
                EXPECT_EQ(Text(prefix + " - value"), **value) << kind;
            }
        }
        if (c.aggregate) {
            // In the limited case the car value shares the aggregate's colour rather than
            // differing from it.
            EXPECT_EQ(Color("query - traffic - road aggregate - value"), c.aggregate_color);
        }
        if (c.car) {
            EXPECT_EQ(Color("query - traffic - car - value"), c.car_color);
        }
        // Foot and pushcart traffic show on every surface tile, without a limit.
        EXPECT_EQ(Text("query - traffic - foot traffic - value"), std::to_string(c.traffic.foot_traffic));
        EXPECT_EQ(Text("query - traffic - pushcart traffic - value"),
                  std::to_string(c.traffic.pushcart_traffic));
        EXPECT_EQ(Color("query - traffic - foot traffic - value"), kWhite);
        // The traffic title shows in every case, even with no traffic at all.
        EXPECT_TRUE(Shown("query - traffic - title"));
    }
}

TEST_F(QueryPanelTest, EconomyRowsAreClonedOnDemandAndReusedInShowingOrder) {
    sim.econ.tax = 7;
    sim.econ.workforce_supply = Market(3, 4, true);
    sim.econ.shopping_demand = Market(1, 2, false);
    sim.econ.production_demand = Market(5, 0, true); // no second count: no row
    Frame(1, 1);
    EXPECT_TRUE(Shown("query - tax - label"));
    EXPECT_EQ(Text("query - tax - value"), "7");
    EXPECT_TRUE(Shown("query - econ - title"));
    // Two rows needed, two clones made; production's zero second count adds none, and the tax of 7
    // shows.
    EXPECT_EQ(tool.EconRowsCreated(), 2);
    EXPECT_EQ(Text("query - any econ - label #0"), "(Demanding) Workforce");
    EXPECT_EQ(Text("query - any econ - value #0"), "3 / 4");
    // A met market reads kGreen and an unmet one kRed.
    EXPECT_EQ(Color("query - any econ - value #0"), kGreen);
    EXPECT_EQ(Text("query - any econ - label #1"), "(Supplying) Shopping");
    EXPECT_EQ(Text("query - any econ - value #1"), "1 / 2");
    EXPECT_EQ(Color("query - any econ - value #1"), kRed);
    EXPECT_FALSE(Exists("query - any econ - label #2"));

    sim.econ = {};
    sim.econ.workforce_demand = Market(1, 1, true);
    sim.econ.shopping_supply = Market(2, 2, true);
    sim.econ.production_supply = Market(3, 3, true);
    sim.econ.raw_materials_demand = Market(4, 4, true);
    sim.econ.raw_materials_supply = Market(5, 5, false);
    Frame(2, 1);
    // A tax of 0 hides the tax row.
    EXPECT_FALSE(Shown("query - tax - label"));
    // Five rows needed: the two existing clones are relabelled and three more made, filling from
    // #0 upward in a fixed market order.
    EXPECT_EQ(tool.EconRowsCreated(), 5);
    const char* const labels[] = {"(Supplying) Workforce", "(Demanding) Shopping", "(Demanding) Production",
                                  "(Supplying) Raw Materials", "(Demanding) Raw Materials"};
    for (int n = 0; n < 5; ++n) {
        const std::string suffix = " #" + std::to_string(n);
        EXPECT_TRUE(Shown("query - any econ - label" + suffix)) << n;
        EXPECT_EQ(Text("query - any econ - label" + suffix), labels[n]);
        // Each market here has equal counts, n + 1 over n + 1.
        EXPECT_EQ(Text("query - any econ - value" + suffix), fmt::format("{0} / {0}", n + 1));
    }

    // Back to two rows: the other three clones are hidden, never removed.
    sim.econ = {};
    sim.econ.workforce_demand = Market(1, 1, true);
    sim.econ.workforce_supply = Market(1, 1, true);
    Frame(1, 1);
    EXPECT_EQ(tool.EconRowsCreated(), 5);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(Shown("query - any econ - label #" + std::to_string(n)), n < 2) << n;

    sim.econ = {};
    Frame(3, 1);
    // With no markets at all, the title and every clone hide.
    EXPECT_FALSE(Shown("query - econ - title"));
    EXPECT_FALSE(Shown("query - any econ - label #0"));
}

TEST_F(QueryPanelTest, UndergroundShowsTheNetworksAndHidesEverySurfaceFigure) {
    sim.util.water_consumer_requirement = 10;
    sim.util.water_consumer_receiving = 10;
    sim.util.power_provider_total_capacity = 8;
    sim.traffic = {20.0f, 1, 10, 1, 10, 1, 10, 3, 3};
    sim.econ.tax = 9;
    sim.econ.workforce_demand = Market(1, 2, true);
    // On the surface the consumer and traffic rows show, so the switch below has something to
    // hide.
    Frame(5, 6);
    ASSERT_TRUE(Shown("query - water consume - label"));
    ASSERT_TRUE(Shown("query - traffic - car - label"));

    sim.SetSurfaceView(false);
    sim.calls.clear();
    Frame(5, 6);
    EXPECT_EQ(Text("query - name"), "Underground");
    // Underground the tool asks for the network panel at the hovered tile instead of hiding it.
    EXPECT_EQ(sim.calls, std::vector<std::string>{"UtilNetworkPanelShow 5 6"});
    // Every traffic row hides, foot and pushcart traffic included.
    for (const char* kind : {"road aggregate", "car", "bus", "truck", "foot traffic", "pushcart traffic"}) {
        EXPECT_FALSE(Shown(std::string("query - traffic - ") + kind + " - label")) << kind;
    }
    EXPECT_FALSE(Shown("query - tax - label"));
    EXPECT_FALSE(Shown("query - econ - title"));
    EXPECT_FALSE(Shown("query - any econ - label #0"));
    // What the building consumes is a surface figure; the last surface frame's rows do not linger.
    EXPECT_FALSE(Shown("query - water consume - label"));
    // What it provides still shows.
    EXPECT_TRUE(Shown("query - power provide - label"));
    // The query tool keeps the underground view.
    EXPECT_FALSE(sim.SurfaceView());
}

} // namespace
} // namespace quarvane::test

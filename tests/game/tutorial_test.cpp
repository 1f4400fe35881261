// A new player goes through the tutorial of the real game program to its end: from the main menu's "New
// game with tutorial", each step's text is read from the tutorial panel, what it asks for is placed with
// the tools a player reaches (hotkeys and the build menus, drags aimed through the game's own
// screen-to-tile mapping), and time runs at the speed the tutorial asks for until the step advances. A
// screenshot of every step is kept in the artifacts folder. The same city, built in a new game without
// the tutorial, grows a building of every zone type.

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "game/restart_loop.h"
#include "tests/common/temp_dir.h"
#include "tests/game/headless_player.h"
#include "tests/game/scenario_player.h"
#include "tests/game/screenshots.h"

namespace {

using game_test::Tile;

// The tutorial panel's text as the last frame left it; empty while the panel is hidden.
std::string panel_text(Game& game) {
    if (!game.Ui().IsShown("tutorial - text")) return {};
    quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    const auto& text = ui.text(ui.index_of("tutorial - text"));
    return text.value_or("");
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

quarvane::TutorialStep tutorial_step_of(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle()).tutorial_step();
}

const quarvane::front_state::FrontState& front_of(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle()).front();
}

std::uint64_t game_tick(Game& game) {
    return front_of(game).clock().tick_count();
}

// The zone types among the buildings the simulation grew.
std::set<quarvane::ZoneType> grown_zone_types(Game& game) {
    std::set<quarvane::ZoneType> zones;
    for (const auto& [tile, building] : front_of(game).city().sim_placed.by_tile())
        if (building && building->proto && building->proto->zone) zones.insert(*building->proto->zone);
    return zones;
}

// The city a player lays out while following the steps, in tiles from a corner near the middle of the
// view: a road along row 0, the three zones of 40 tiles below it (industry west, shops in the middle,
// homes east), the solar farm and the water tower above the homes, and the sewer pond below the
// industry, far enough from the shops and homes that its smell does not reach them. Each utility runs
// one conduit along the zones' middle row and one from that row through its provider.
struct Layout {
    Tile origin;
    Tile at(std::int32_t x, std::int32_t y) const { return {origin.first + x, origin.second + y}; }

    static constexpr std::int32_t kIndustrialX = 0;
    static constexpr std::int32_t kCommercialX = 10;
    static constexpr std::int32_t kResidentialX = 20;
    static constexpr std::int32_t kZoneWidth = 8;
    static constexpr std::int32_t kZoneTop = 1;
    static constexpr std::int32_t kZoneBottom = 5;
    static constexpr std::int32_t kConduitRow = 3;
    static constexpr std::int32_t kWestEnd = 0;
    static constexpr std::int32_t kEastEnd = 27;
};

class TutorialPlayer : public game_test::ScenarioPlayer {
public:
    using ScenarioPlayer::ScenarioPlayer;

    // A left press and release on a tile with the current tool; false when the tile is off the window or
    // under the interface.
    bool click_tile(Game& game, Tile tile) { return drag_over(game, tile, tile); }

    // A drag with the current tool from one tile to another, aimed at the middle of each as the game's
    // camera shows it; false when either end is off the window or under the interface.
    bool drag_over(Game& game, Tile from, Tile to) {
        const auto a = tile_point(game, from);
        const auto b = tile_point(game, to);
        for (const auto& [tile, point] : {std::pair{from, a}, std::pair{to, b}}) {
            const std::string where =
                "(" + std::to_string(tile.first) + ", " + std::to_string(tile.second) + ")";
            if (!point) {
                problem = "the tile " + where + " is off the window";
                return false;
            }
            if (over_interface(game, *point)) {
                problem = "the tile " + where + " is under the interface";
                return false;
            }
        }
        drag(game, a->first, a->second, b->first, b->second);
        return true;
    }

    // Opens a build menu and its category, then picks the item for a prototype.
    void pick_from_menu(Game& game, const std::string& menu, const std::string& category,
                        const std::string& proto) {
        // A menu or category already open stays as it is: its button would close it.
        const std::string item = "tools - " + menu + " - " + category + " - item #" + proto;
        if (!game.Ui().IsShown("tools - " + menu + " - " + category)) click(game, "tools - " + menu);
        if (!game.Ui().IsShown(item)) click(game, "tools - " + menu + " - " + category);
        click(game, item);
        EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Placement())) << proto << " was not picked";
    }

    // The view pulled back far enough for the whole layout, which sits in the middle of the window, clear
    // of the tutorial panel at the bottom; time stands still while the player builds, as the tutorial
    // suggests, until it asks for 3X.
    Layout prepare(Game& game) {
        for (int i = 0; i < 4; ++i)
            key(game, SDLK_MINUS);
        frames(game, 5);
        const auto [w, h] = output_size();
        const Tile middle = tile_at(game, w / 2, h / 2);
        click(game, "miscs - time=0");
        EXPECT_EQ(game.Sim().TimeScale(), 0);
        return Layout{{middle.first - 14, middle.second - 1}};
    }

    // Why the last aim failed.
    std::string problem;

private:
    static bool over_interface(Game& game, std::pair<std::int32_t, std::int32_t> p) {
        return quarvane::from_flat(game.Ui().State())->hit_test(p.first, p.second).has_value();
    }
};

// What the player does for one step, recognised by its title line; false when the step's request could
// not be carried out.
struct StepAction {
    const char* title;
    std::function<bool(TutorialPlayer&, Game&, const Layout&)> act;
    // Wall time the step may take to advance once its request is done.
    std::chrono::seconds patience;
    // Whether the step builds the first city (the steps up to its road).
    bool builds = true;
};

bool zone(TutorialPlayer& p, Game& game, const Layout& l, SDL_Keycode key, std::int32_t x) {
    p.key(game, key);
    if (!game.Tools().Slot().Is(&game.Tools().Zoning())) return false;
    return p.drag_over(game, l.at(x, Layout::kZoneTop),
                       l.at(x + Layout::kZoneWidth - 1, Layout::kZoneBottom));
}

// Where a provider stands: its corner tile and its side.
struct Provider {
    std::int32_t x;
    std::int32_t y;
    std::int32_t side;
};

// The solar farm and the water tower above the homes, the sewer pond below the industry.
constexpr Provider kSolarFarm{22, -3, 2};
constexpr Provider kWaterTower{25, -3, 1};
constexpr Provider kSewerPond{0, 7, 2};

// One utility's conduits: along the zones' middle row from the west end to the east end, and from that
// row through every column of its provider, so they meet its utility tile whichever way it turned.
bool conduits(TutorialPlayer& p, Game& game, const Layout& l, SDL_Keycode key, const Provider& to) {
    p.key(game, key);
    bool ok = p.drag_over(game, l.at(Layout::kWestEnd, Layout::kConduitRow),
                          l.at(Layout::kEastEnd, Layout::kConduitRow));
    const std::int32_t far = to.y < Layout::kConduitRow ? to.y : to.y + to.side - 1;
    const std::int32_t near = to.y < Layout::kConduitRow ? Layout::kConduitRow - 1 : Layout::kConduitRow + 1;
    for (std::int32_t dx = 0; dx < to.side; ++dx)
        ok = ok && p.drag_over(game, l.at(to.x + dx, near), l.at(to.x + dx, far));
    return ok;
}

// Places a building with the current placement tool.
bool place(TutorialPlayer& p, Game& game, const Layout& l, const Provider& at) {
    return p.click_tile(game, l.at(at.x, at.y));
}

const std::vector<StepAction>& step_actions() {
    static const std::vector<StepAction> actions = {
        {"Place a power plant.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             p.pick_from_menu(game, "utils", "power", "utility/solar-farm.bldg.json");
             return place(p, game, l, kSolarFarm);
         },
         std::chrono::seconds(20)},
        {"Place a water supply building.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             p.key(game, SDLK_k);
             return place(p, game, l, kWaterTower);
         },
         std::chrono::seconds(20)},
        {"Place a sewage processing facility.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             p.pick_from_menu(game, "utils", "sewer", "utility/sewer-pond.bldg.json");
             return place(p, game, l, kSewerPond);
         },
         std::chrono::seconds(20)},
        {"Zone for industrial development.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return zone(p, game, l, SDLK_3, Layout::kIndustrialX);
         },
         std::chrono::seconds(20)},
        {"Zone for residential development.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return zone(p, game, l, SDLK_1, Layout::kResidentialX);
         },
         std::chrono::seconds(20)},
        {"Zone for commercial development.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return zone(p, game, l, SDLK_2, Layout::kCommercialX);
         },
         std::chrono::seconds(20)},
        {"Provide electricity.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return conduits(p, game, l, SDLK_p, kSolarFarm);
         },
         std::chrono::seconds(60)},
        {"Provide fresh water.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return conduits(p, game, l, SDLK_i, kWaterTower);
         },
         std::chrono::seconds(60)},
        {"Provide waste water service.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             return conduits(p, game, l, SDLK_o, kSewerPond);
         },
         std::chrono::seconds(60)},
        {"Fast forward.",
         [](TutorialPlayer& p, Game& game, const Layout&) {
             p.click(game, "miscs - time=3");
             return game.Sim().TimeScale() == 3;
         },
         std::chrono::seconds(20)},
        // The zones are within walking reach of each other already; a road along them joins them for
        // the cars as well.
        {"Supply and demand must connect.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             p.key(game, SDLK_r);
             return p.drag_over(game, l.at(Layout::kWestEnd, 0), l.at(Layout::kEastEnd, 0));
         },
         std::chrono::seconds(180)},
        // The city's taxes grow with it; the player waits.
        {"Balance your budget", [](TutorialPlayer&, Game&, const Layout&) { return true; },
         std::chrono::seconds(240), false},
        {"Invest in public services.",
         [](TutorialPlayer& p, Game& game, const Layout& l) {
             p.pick_from_menu(game, "civic", "fire", "civic/fire-station.bldg.json");
             return place(p, game, l, Provider{Layout::kCommercialX + 3, -3, 2});
         },
         std::chrono::seconds(240), false},
    };
    return actions;
}

// The action whose title the step's title line starts with; none for an unknown step.
const StepAction* action_for(const std::string& title) {
    const auto& actions = step_actions();
    const auto it = std::find_if(actions.begin(), actions.end(),
                                 [&](const StepAction& a) { return title.starts_with(a.title); });
    return it == actions.end() ? nullptr : &*it;
}

// The steps the tutorial went through, in order, each noted once: the player's frame hook notes the
// step after every frame it runs, its actions' own frames (clicks, drags) included. The game moves on
// at most one step a frame and a step lasts at least until the frame after the one that set it, so a
// note after every frame sees every step, even one met as it began.
class StepTrail {
public:
    void note(quarvane::TutorialStep step) {
        if (steps_.empty() || steps_.back() != step) steps_.push_back(step);
    }
    // As numbers, which a failed comparison shows as they are.
    const std::vector<int>& steps() const { return steps_; }

private:
    std::vector<int> steps_;
};

// The panel's text. The panel closes on the frame a step is met and the next step shows it from the
// frame after; a step met as it begins (the budget may balance already) closes it again at once. So
// while the tutorial runs, frames go on until the panel shows: at most one frame per step left, since
// each hidden frame advances the step. Empty once the tutorial is over.
std::string read_panel(game_test::HeadlessPlayer& player, Game& game) {
    std::string text = panel_text(game);
    for (int frame = 0; text.empty() && tutorial_step_of(game) != quarvane::kNoTutorial &&
                        frame <= quarvane::kLastTutorialStep + 1;
         ++frame) {
        player.frames(game, 1);
        text = panel_text(game);
    }
    return text;
}

TEST(TutorialHarness, ANewPlayerFollowsEveryStepToTheEnd) {
    quarvane::test::TempDir home;
    TutorialPlayer player(home.path());
    std::vector<std::string> done;
    StepTrail trail;
    std::string failure;
    // Every frame of the tutorial's game, from its first.
    int tutorial_frames = 0;
    player.after_frame = [&](Game& game) {
        if (!player.starts.back().tutorial_mode) return;
        trail.note(tutorial_step_of(game));
        ++tutorial_frames;
    };
    // Where a slow run spent its time.
    const auto began = std::chrono::steady_clock::now();
    const auto seconds_in = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };

    const int status = player.run(
        {[&](Game& game) {
             player.click(game, "main - solo");
             player.click(game, "main solo - new with tutorial");
         },
         [&](Game& game) {
             std::printf("the tutorial's game is built (%.0f s in)\n", seconds_in());
             const Layout layout = player.prepare(game);

             // Each step as the panel shows it: what it asks is done, then time runs until the panel shows
             // another step or closes.
             std::string text = read_panel(player, game);
             while (!text.empty() && failure.empty()) {
                 const std::string title = first_line(text);
                 const StepAction* action = action_for(title);
                 if (action == nullptr) {
                     failure = "no player action for the step \"" + title + "\"";
                     break;
                 }
                 game_test::save_screenshot(player.screenshot(game),
                                            "tutorial-" + std::to_string(done.size()) + ".png");
                 const std::uint64_t asked_at = game_tick(game);
                 if (!action->act(player, game, layout)) {
                     failure = "could not do what the step \"" + title + "\" asks: " + player.problem;
                     break;
                 }
                 const auto deadline = std::chrono::steady_clock::now() + action->patience;
                 while (action_for(first_line(text)) == action &&
                        std::chrono::steady_clock::now() < deadline) {
                     player.frames(game, 1);
                     text = read_panel(player, game);
                 }
                 if (action_for(first_line(text)) == action) {
                     failure = "the step \"" + title + "\" did not advance; its text reads:\n" + text;
                     break;
                 }
                 std::printf("tutorial step done: \"%s\" after %llu game ticks (%.0f s and %d frames in)\n",
                             action->title, static_cast<unsigned long long>(game_tick(game) - asked_at),
                             seconds_in(), tutorial_frames);
                 done.push_back(action->title);
             }
             player.frames(game, 2);
             game_test::save_screenshot(player.screenshot(game), "tutorial-end.png");
             // A panel that stays hidden while the tutorial runs on is the game's fault: say so.
             if (failure.empty() && tutorial_step_of(game) != quarvane::kNoTutorial)
                 failure = "the tutorial panel stayed hidden at step " +
                           std::to_string(int{tutorial_step_of(game)}) + " after " +
                           std::to_string(quarvane::kLastTutorialStep + 2) + " frames";
             EXPECT_EQ(tutorial_step_of(game), quarvane::kNoTutorial);

             // Out through the window's close button, confirmed.
             player.close_window(game);
             player.click(game, "confirm exit - confirm button");
             player.frames(game, 2);
         }});

    EXPECT_TRUE(failure.empty()) << failure;
    // Every step was reached, one after the other, up to the end; a step met as it began needed no
    // action.
    std::vector<int> every_step(std::size_t{quarvane::kNoTutorial} + 1);
    std::iota(every_step.begin(), every_step.end(), 0);
    EXPECT_EQ(trail.steps(), every_step) << "the steps seen, in order";
    std::printf("%zu of the steps were done by the player, the rest were met as they began\n", done.size());
    EXPECT_EQ(status, 0);
    ASSERT_GE(player.starts.size(), 2u);
    EXPECT_TRUE(player.starts[1].tutorial_mode);
}

} // namespace

// The same city in a new game without the tutorial, built in the same order: every zone type grows
// from the utility providers, the zones, the conduits and the road alone.
TEST(TutorialHarness, TheTutorialsCityGrowsEveryZoneTypeInANewGameToo) {
    quarvane::test::TempDir home;
    TutorialPlayer player(home.path());
    std::string failure;
    std::uint64_t ticks = 0;

    const int status = player.run({[&](Game& game) {
                                       player.click(game, "main - solo");
                                       player.click(game, "main solo - new without tutorial");
                                   },
                                   [&](Game& game) {
                                       const Layout layout = player.prepare(game);
                                       for (const StepAction& action : step_actions()) {
                                           if (!action.builds) continue;
                                           if (!action.act(player, game, layout)) {
                                               failure = std::string("could not do what \"") + action.title +
                                                         "\" asks: " + player.problem;
                                               break;
                                           }
                                       }
                                       EXPECT_EQ(game.Sim().TimeScale(), 3);
                                       const std::uint64_t start = game_tick(game);
                                       const auto deadline =
                                           std::chrono::steady_clock::now() + std::chrono::seconds(180);
                                       while (failure.empty() && grown_zone_types(game).size() < 3 &&
                                              std::chrono::steady_clock::now() < deadline)
                                           player.frames(game, 1);
                                       ticks = game_tick(game) - start;
                                       game_test::save_screenshot(game, "new-game-grown.png");
                                       EXPECT_EQ(grown_zone_types(game).size(), 3u)
                                           << "zone types grown after " << ticks << " game ticks";
                                       player.close_window(game);
                                       player.click(game, "confirm exit - confirm button");
                                       player.frames(game, 2);
                                   }});

    EXPECT_TRUE(failure.empty()) << failure;
    std::printf("every zone type grew %llu game ticks after the road\n",
                static_cast<unsigned long long>(ticks));
    EXPECT_EQ(status, 0);
}

// The shipped UI definitions (ui2/ of the assembled tree): they load cleanly, hold every name the code
// looks up in the state the code expects, every core screen can be built on them, every image they
// name decodes, and their texts fit their boxes at both ends of the UI scale.
#include "tests/common/temp_dir.h"
#include "tests/content/tree.h"
#include "tests/content/ui_names.h"
#include "tests/content/ui_shipped.h"
#include "tests/front_state/front_harness.h"

#include "core/game_control/util_panel.h"
#include "core/menus/confirm_exit.h"
#include "core/menus/load_picker.h"
#include "core/menus/save_picker.h"
#include "core/menus/time_scale_ui.h"
#include "core/menus/tutorial.h"
#include "core/menus/tutorial_texts.h"
#include "core/menus/update_notice.h"
#include "core/online_menus/host_server_ui.h"
#include "core/online_menus/server_browser_ui.h"
#include "core/ui/flat_handles.h"
#include "core/ui/highlight_groups.h"
#include "core/ui/load_ui_defs.h"
#include "quarvane/flat/audio.h"
#include "quarvane/flat/control.h"

#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace quarvane::content {
namespace {

using testing::IsEmpty;

// Finds a node definition by name and returns the button it holds, or nullptr when the name is
// absent or names another kind of node. The pointer comes from the unique_ptr inside the map
// entry, so it stays valid only while defs lives and the entry is not replaced.
const SimpleButtonDef* button_def(const UiDefs& defs, std::string_view name) {
    auto it = defs.nodes.find(std::string(name));
    if (it == defs.nodes.end()) return nullptr;
    auto* b = std::get_if<std::unique_ptr<SimpleButtonDef>>(&it->second);
    return b ? b->get() : nullptr;
}

// Same lookup for stackers, which the variant holds by value. std::get_if then points straight
// into the map entry, or gives nullptr when the name is missing or the node is not a stacker.
const AutoStackerDef* stacker_def(const UiDefs& defs, std::string_view name) {
    auto it = defs.nodes.find(std::string(name));
    if (it == defs.nodes.end()) return nullptr;
    return std::get_if<AutoStackerDef>(&it->second);
}

// Walks the parent chain upward starting at the node's parent, so a node never counts as lying
// within itself. Example: node 7 has parent 3, whose parent 0 has none. Asking about ancestor 0
// returns true on the second step, while asking about ancestor 7 runs off the root and returns
// false.
bool lies_within(const UiState& ui, std::size_t node, std::size_t ancestor) {
    for (auto p = ui.tree(node).parent; p; p = ui.tree(*p).parent)
        if (*p == ancestor) return true;
    return false;
}

// Checks the UI in two stages. The raw definitions must parse with no errors, and building the
// live tree from the same directory must print nothing and must neither drop nor add a node.
TEST(ShippedUi, LoadsWithoutAnErrorLineOrAnUnresolvedName) {
    UiDefs defs;
    load_ui_defs(ui_dir(), defs);
    EXPECT_THAT(defs.errors, IsEmpty());
    // Building the tree prints one line per within or tooltip_of name that points at no node.
    testing::internal::CaptureStdout();
    // Capture has to begin before the load, because the tree reports names it cannot link while it
    // is being built.
    const auto ui = UiState::load(ui_dir().string());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One node per definition. A mismatch means building the tree dropped or duplicated an entry.
    EXPECT_EQ(ui->node_count(), defs.nodes.size());
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// Walks each name of each listed screen and compares its starting flags, its enclosing node and
// its tooltip link with the listing. It collects the typable nodes along the way for the reverse
// check below.
TEST(ShippedUi, HoldsEveryNameTheCodeLooksUpInTheStateTheCodeExpects) {
    auto ui = shipped_ui();
    std::set<std::size_t> typable_listed;
    for (const UiScreen& screen : kUiScreens) {
        for (const UiName& n : screen.names) {
            // Tags every failure with its screen and name, since a single loop checks hundreds of
            // names.
            SCOPED_TRACE(std::string(screen.screen) + ": '" + std::string(n.name) + "'");
            const auto index = ui->lookup(n.name);
            // An ASSERT ends the whole test body here, not just this iteration, so the first
            // missing name stops every later check. That is needed because *index below would
            // otherwise dereference an empty optional.
            ASSERT_TRUE(index) << "missing";
            EXPECT_EQ(ui->tree(*index).shown, n.start == Start::shown) << "shown flag at start";
            EXPECT_EQ(ui->node(*index).is_typing(), n.typable) << "typing at start";
            EXPECT_EQ(ui->is_active(*index), n.active) << "active at start";
            // Collected so the loop below can flag typing nodes that no listing claims.
            if (n.typable) typable_listed.insert(*index);
            if (!n.within.empty()) {
                const auto outer = ui->lookup(n.within);
                // Stops the test for the same reason as above: lies_within needs a real index.
                ASSERT_TRUE(outer) << "missing '" << n.within << "'";
                EXPECT_TRUE(lies_within(*ui, *index, *outer)) << "not within '" << n.within << "'";
            }
            if (!n.tooltip_of.empty()) {
                const auto target = ui->lookup(n.tooltip_of);
                ASSERT_TRUE(target);
                // lookup returns an optional, and tooltip_target is compared with it as a whole,
                // so an unset target and a missing name both fail this check.
                EXPECT_EQ(ui->tree(*index).tooltip_target, target)
                    << "not the tooltip of '" << n.tooltip_of << "'";
            }
        }
    }
    // The first shown typing node takes every typed text: no node but the listed fields may type.
    for (std::size_t i = 0; i < ui->node_count(); ++i) {
        // Reverse check over every node in the tree, not only the listed ones.
        if (ui->node(i).is_typing()) {
            EXPECT_TRUE(typable_listed.contains(i))
                << "'" << ui->name(i) << "' takes typing but no code reads it";
        }
    }
    // Every lookup made by the checks above went through lookup, so this record stays empty only
    // if none of them missed.
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// Prototypes that the code copies sit directly in a stacker, so their copies line up instead of lying
// on top of each other.
TEST(ShippedUi, CopiedPrototypesSitDirectlyInAStacker) {
    // Reads the parsed definitions only. No tree is built, and the `within` field still holds the
    // parent's name rather than an index.
    const UiDefs& defs = shipped_defs();
    struct Case {
        std::string_view proto;
        StackerBehavior behavior;
    };
    // List prototypes go in scrolling stackers, while the build-menu items and the query panel's
    // economy label go in plain downward stackers.
    const Case cases[] = {
        {"load picker - entry proto", StackerBehavior::VerticalScroll},
        {"save picker - entry proto", StackerBehavior::VerticalScroll},
        {"pause menu - player list - entry proto", StackerBehavior::VerticalScroll},
        {"server browser - entry proto", StackerBehavior::VerticalScroll},
        {"query - any econ - label", StackerBehavior::SimpleDown},
        {"tools - transit - roads - item - back", StackerBehavior::SimpleDown},
        {"tools - transit - subways - item - back", StackerBehavior::SimpleDown},
        {"tools - utils - water - item - back", StackerBehavior::SimpleDown},
        {"tools - utils - sewer - item - back", StackerBehavior::SimpleDown},
        {"tools - utils - power - item - back", StackerBehavior::SimpleDown},
        {"tools - civic - fire - item - back", StackerBehavior::SimpleDown},
        {"tools - civic - health - item - back", StackerBehavior::SimpleDown},
        {"tools - civic - crime safety - item - back", StackerBehavior::SimpleDown},
        {"tools - civic - education - item - back", StackerBehavior::SimpleDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proto));
        const SimpleButtonDef* proto = button_def(defs, c.proto);
        ASSERT_NE(proto, nullptr);
        // A prototype with no parent cannot be in a stacker, and the dereference on the next line
        // needs the name to be set.
        ASSERT_TRUE(proto->within);
        // The parent must be the stacker itself. stacker_def returns nullptr both for a missing
        // name and for a parent of another kind.
        const AutoStackerDef* stacker = stacker_def(defs, *proto->within);
        ASSERT_NE(stacker, nullptr) << "'" << *proto->within << "' is not a stacker";
        EXPECT_EQ(stacker->behavior, c.behavior);
    }
}

// Copies each prototype twice inside its opened screen. It checks that the prototype's named
// children are copied under the same suffix, and that after layout the second copy starts exactly
// where the first ends.
TEST(ShippedUi, ListCopiesComeOutWithTheirChildrenAndStackBelowEachOther) {
    auto ui = shipped_ui();
    // Gives the tree a real window size so node_rect returns laid-out pixels.
    ui->resize_and_draw(1920, 1080);
    struct Case {
        std::vector<std::string_view> show; // opens the screen
        std::string_view proto;             // copied twice
        // Each suffix is appended to every copied name. For example, "save picker - entry proto"
        // with "index 0" becomes "save picker - entry protoindex 0", the same form the pickers
        // test clicks.
        std::string_view suffix0, suffix1;
        std::vector<std::string_view> children; // prototype names that must come out copied too
    };
    const Case cases[] = {
        {{"pause menu - backdrop", "pause menu - player list - panel"},
         "pause menu - player list - entry proto",
         "index 0",
         "index 1",
         {"pause menu - player list - entry proto - profile name",
          "pause menu - player list - entry proto - profile icon"}},
        {{"query - panel"}, "query - any econ - label", " #0", " #1", {"query - any econ - value"}},
        {{"save picker - back"}, "save picker - entry proto", "index 0", "index 1", {}},
        {{"tools - utils - back", "tools - utils - power - back"},
         "tools - utils - power - item - back",
         " #a.bldg.json",
         " #b.bldg.json",
         {"tools - utils - power - item", "tools - utils - power - item - tooltip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proto));
        // Opens the screen that holds the stacker, outermost node first as listed.
        for (auto n : c.show)
            ui->set_shown(ui->index_of(n), true);
        const std::size_t proto = ui->index_of(c.proto);
        // instantiate returns the index of the copy's root. Its children are reached only through
        // their suffixed names.
        const std::size_t a = ui->instantiate(proto, c.suffix0);
        const std::size_t b = ui->instantiate(proto, c.suffix1);
        for (std::string_view child : c.children) {
            // A child's copy is named by appending the same suffix to the child's prototype name.
            EXPECT_TRUE(ui->lookup(std::string(child) + std::string(c.suffix0)));
            EXPECT_TRUE(ui->lookup(std::string(child) + std::string(c.suffix1)));
        }
        ui->set_shown(a, true);
        ui->set_shown(b, true);
        // Layout runs after both copies are shown, so the stacker places both of them.
        ui->layout_stackers();
        const auto ra = ui->node_rect(a);
        const auto rb = ui->node_rect(b);
        // Adjacency must be exact. If the first copy sits at y 200 with height 40, the second must
        // sit at y 240, with no gap and no overlap.
        EXPECT_EQ(rb.y, ra.y + ra.height) << "the second copy does not follow the first";
        EXPECT_TRUE(ui->is_shown(a));
    }
    // A copied build button's tooltip belongs to the copied button, not to the prototype's.
    for (std::string_view suffix : {" #a.bldg.json", " #b.bldg.json"}) {
        // Both suffixes must resolve to the pair made in the loop above. Otherwise index_of would
        // miss and the miss would show in the record below.
        const std::string s(suffix);
        EXPECT_EQ(ui->tree(ui->index_of("tools - utils - power - item - tooltip" + s)).tooltip_target,
                  ui->index_of("tools - utils - power - item" + s));
    }
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// ---------------------------------------------------------------- the core's own screens

// The update notice on the shipped tree, its check sent to a port nobody listens on and waited for, so
// the check thread is done before the test ends.
std::unique_ptr<UpdatePanel> quiet_update_panel(UiState& ui) {
    // Everything the panel prints while it is created and while its check runs is captured, then
    // thrown away at the end.
    testing::internal::CaptureStdout();
    // create may return nullptr. The wait loop guards against that, and the null is handed back
    // for the caller to check.
    auto panel = UpdatePanel::create(ui, game_dir().string(), "http://127.0.0.1:9/latest");
    // Polls once a millisecond for at most 60000 rounds, about a minute. It returns the panel even
    // if the check never finished.
    for (int i = 0; panel && i < 60000 && !panel->check_finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    testing::internal::GetCapturedStdout();
    return panel;
}

// Builds each core screen over one shared tree. Their constructors do their name lookups, so the
// single check at the end covers them all.
TEST(ShippedUi, TheCoreScreensAreBuiltWithoutAMissedLookup) {
    auto ui = shipped_ui();
    ConfirmExit confirm(*ui);
    TimeScaleUi time_scale(*ui);
    TutorialUi tutorial(*ui);
    const auto update = quiet_update_panel(*ui);
    // EXPECT rather than ASSERT, so the remaining screens are still checked when the notice finds
    // nothing.
    EXPECT_NE(update, nullptr) << "the update notice found no nodes";
    // The server browser (without its reader: no service is asked) and the host-a-game screen.
    {
        // A fresh preference directory for the browser. The enclosing block destroys the browser,
        // the host screen and the directory before the checks below.
        test::TempDir pref;
        online_menus::ServerBrowserOptions options;
        options.start_listings_reader = false;
        // Anything the browser writes to stderr while it is constructed is captured and dropped.
        testing::internal::CaptureStderr(); // no blocked users saved yet
        online_menus::ServerBrowserUi browser(*ui, "token", false, pref.path(), options);
        testing::internal::GetCapturedStderr();
        online_menus::HostServerUi host(*ui, "Ann's Server");
    }
    // int{s} makes the stream print the scale as a number rather than as a character.
    for (std::uint8_t s : TimeScaleUi::kScales)
        EXPECT_TRUE(time_scale.button(s)) << "no button for time scale " << int{s};
    // The host screen's copy of the load picker: the whole picker, every name with the suffix.
    const std::string hosting = " # for hosting";
    // Copies the whole load picker under a suffix, rooted at its backdrop. The returned index is
    // the copy's root.
    const std::size_t copy = ui->instantiate(ui->index_of("load picker - back"), hosting);
    // The copy starts hidden even though it is created at run time.
    EXPECT_FALSE(ui->tree(copy).shown);
    for (const UiName& n : ui_names_detail::kLoadPicker) {
        const auto found = ui->lookup(std::string(n.name) + hosting);
        ASSERT_TRUE(found) << n.name << hosting;
        // The root copy is skipped, because lies_within never counts a node as within itself.
        if (found != copy) {
            EXPECT_TRUE(lies_within(*ui, *found, copy)) << n.name << hosting;
        }
    }
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// A whole single-player game on the shipped tree, as the program starts one: its loading screen, player
// list, time-scale buttons and tutorial find their nodes, and a few frames with the tutorial running
// and the query panel's utility rows filled miss no name.
TEST(ShippedUi, ASinglePlayerGameRunsOnTheShippedTreeWithoutAMissedLookup) {
    // Runs the whole sequence twice, once starting at the main menu and once starting straight in
    // a game. Each run gets its own tree, preference directory and sound queue.
    for (bool main_menu : {false, true}) {
        SCOPED_TRACE(main_menu ? "main menu" : "playing");
        auto ui = shipped_ui();
        ::UiState* flat_ui = to_flat(ui.get());
        const test::TempDir pref_dir;
        const std::filesystem::path& pref = pref_dir.path();
        // The sound pair's sender goes to the game. Both ends are freed below, after control_free.
        const SoundQueuePair sound = sound_queue_new();
        ::GameControl* game = control_new(game_dir().string().c_str(), pref.string().c_str(), sound.sender,
                                          flat_ui, main_menu, "", "", "", false);
        ASSERT_NE(game, nullptr);
        // The game is marked loaded before it is stepped. The check at the end expects the loading
        // screen to be hidden by then.
        control_mark_loaded(game);
        // The tutorial only starts in the run that plays, which is why its text is expected shown
        // only there.
        if (!main_menu) control_start_tutorial(game, flat_ui);
        for (int frame = 0; frame < 3; ++frame) {
            // Each frame returns a C string or null. A non-null string fails the check, and every
            // returned string is freed with control_free_c_string.
            char* end = control_step(game, flat_ui);
            EXPECT_EQ(end, nullptr) << end;
            control_free_c_string(end);
        }
        control_set_time_scale(game, flat_ui, 3);
        // Shows and then hides the utility rows for tile (0, 0). This drives the panel's lookups
        // through the flat interface.
        util_network_panel_show(flat_ui, game, 0, 0);
        util_network_panel_hide(flat_ui);
        EXPECT_EQ(ui->is_shown(ui->index_of("tutorial - text")), !main_menu);
        EXPECT_FALSE(ui->is_shown(ui->index_of("loading screen - panel")));
        // The game is freed before the sound ends it was given.
        control_free(game);
        sound_receiver_free(sound.receiver);
        sound_sender_free(sound.sender);
        EXPECT_THAT(ui->missed_lookups(), IsEmpty());
    }
}

// The query panel's utility rows, filled by the core over the shipped nodes: a tile on a water network
// shows the water row in the open panel, and hiding clears the rows.
TEST(ShippedUi, TheUtilityNetworkRowsShowInTheQueryPanel) {
    auto ui = shipped_ui();
    // The front-state harness is separate from the shipped tree. Only the panel calls below use
    // both.
    front_state::testing::Harness h(false, false);
    // The network update carries 120 and then 35, and the row is expected to read "35 / 120". The
    // second figure is written first.
    h.info(sim::InfoUpdate::UtilNetworkUpdate{UtilId::Water, 0, 120, 35});
    // Places tile (3, 3) on water network 0, the network announced just above.
    h.info(sim::InfoUpdate::UtilNetworkAt{{3, 3}, UtilId::Water, 0});
    // Applies the queued simulation messages to the front state before the panel reads it.
    h.front->drain_sim_messages();
    // The panel is opened first, matching the state in which the game fills its rows.
    ui->set_shown(ui->index_of("query - panel"), true);
    game_control::util_network_panel_show(*ui, *h.front, {3, 3});
    const std::size_t water = ui->index_of("query - water network - value");
    EXPECT_TRUE(ui->is_shown(water));
    EXPECT_EQ(ui->text(water), "35 / 120");
    // The tile is on a water network only, so the power row stays hidden.
    EXPECT_FALSE(ui->is_shown(ui->index_of("query - power network - label")));
    EXPECT_TRUE(ui->is_shown(ui->index_of("query - util - title")));
    // Hiding must clear the rows. The water value then reads as not shown even though the panel
    // stays open.
    game_control::util_network_panel_hide(*ui);
    EXPECT_FALSE(ui->is_shown(water));
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// The tutorial's highlight groups point at the palette entries, the time-scale button and the treasury
// by name; every one of those names is in the shipped tree.
TEST(ShippedUi, EveryHighlightGroupFindsAllItsNodes) {
    auto ui = shipped_ui();
    // Switches each group from 0 up to kHighlightGroupCount - 1 on and then off. The lookups
    // happen inside set_highlight_group, and the record after the loop catches any name that
    // failed.
    for (std::uint8_t group = 0; group < kHighlightGroupCount; ++group) {
        set_highlight_group(group, *ui, true);
        set_highlight_group(group, *ui, false);
    }
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// The centre of a node, for clicking it.
std::pair<std::int32_t, std::int32_t> centre(UiState& ui, std::size_t node) {
    // Stackers are laid out first so that run-time copies have their final rects. Integer halving
    // rounds down: x 100 with width 41 gives 120.
    ui.layout_stackers();
    const auto r = ui.node_rect(node);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Clicks the node's centre and returns false if the click was not taken. Otherwise it pops every
// queued clicked name and returns true only if this node's name was among them.
bool click(UiState& ui, std::string_view name) {
    const auto [x, y] = centre(ui, ui.index_of(name));
    if (!ui.click(x, y)) return false;
    bool found = false;
    // The queue is drained fully even after a match, so no stale click reaches the next call or a
    // screen's poll.
    while (auto clicked = ui.pop_clicked_name())
        found = found || *clicked == name;
    return found;
}

TEST(ShippedUi, TheCoreScreensTakeTheirButtonsClicks) {
    auto ui = shipped_ui();
    ui->resize_and_draw(1920, 1080);
    {
        // Each block builds one screen over the shared tree and destroys it before the next block
        // starts.
        ConfirmExit confirm(*ui);
        for (const auto& [button, outcome] :
             {std::pair{"confirm exit - confirm button", ConfirmExit::Confirmed},
              std::pair{"confirm exit - cancel button", ConfirmExit::Cancelled}}) {
            // Reopened for each button, since both outcomes are expected to close the dialog.
            confirm.open(*ui);
            EXPECT_TRUE(click(*ui, button)) << button;
            EXPECT_EQ(confirm.poll(*ui), outcome) << button;
            EXPECT_FALSE(confirm.is_open(*ui));
        }
    }
    {
        TimeScaleUi time_scale(*ui);
        for (std::uint8_t s : TimeScaleUi::kScales) {
            // Each scale button is clicked in turn. poll must then report a change to exactly that
            // scale.
            EXPECT_TRUE(click(*ui, TimeScaleUi::button_name(s))) << int{s};
            EXPECT_EQ(time_scale.poll(), std::pair(true, s));
        }
    }
    {
        TutorialUi tutorial(*ui);
        // The tutorial has not been started here, so its text and quit nodes are shown by hand to
        // make the quit button clickable.
        ui->set_shown(tutorial.text_node(), true);
        ui->set_shown(tutorial.quit_node(), true);
        EXPECT_TRUE(click(*ui, "tutorial - quit"));
        EXPECT_TRUE(tutorial.take_quit());
    }
    {
        const auto update = quiet_update_panel(*ui);
        ASSERT_NE(update, nullptr);
        const std::size_t back = ui->index_of("update - back");
        // The notice is opened by hand. Clicking its button followed by poll must close it again.
        ui->set_shown(back, true);
        EXPECT_TRUE(click(*ui, "update - button"));
        update->poll(*ui);
        EXPECT_FALSE(ui->is_shown(back));
    }
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// Buttons whose effect lives in the front end: each is on top where it stands, with its screen open.
TEST(ShippedUi, TheFrontEndsButtonsAreOnTopWhereTheyStand) {
    // The first case clicks the main-menu buttons on an untouched tree. The later cases take "main
    // - back" away through hide after opening their own screens.
    struct Case {
        std::vector<std::string_view> open; // shown first, in order
        std::vector<std::string_view> hide;
        std::vector<std::string_view> buttons;
    };
    const Case cases[] = {
        {{}, {}, {"main - solo", "main - multiplayer", "main - settings", "main - exit"}},
        {{"main solo - back"},
         {"main - back"},
         {"main solo - continue recent save", "main solo - new with tutorial",
          "main solo - new without tutorial", "main solo - starter level", "main solo - load",
          "main solo - exit"}},
        {{"pause menu - backdrop"},
         {"main - back"},
         {"pause menu - resume", "pause menu - settings", "pause menu - save",
          "pause menu - exit to main menu", "pause menu - exit to desktop"}},
        {{"settings - panel"},
         {"main - back"},
         {"settings - close", "video - tab", "audio - tab", "controls - tab", "online - tab",
          "video - display mode - value", "video - ui scaling - bar inner"}},
        {{"settings - panel", "video - display mode - dropdown"},
         {"main - back"},
         {"video - display mode - Fullscreen", "video - display mode - Windowed",
          "video - display mode - cancel"}},
        {{"settings - panel", "controls - panel", "controls - scroll direction - dropdown"},
         {"main - back", "video - panel"},
         {"controls - scroll direction - Default", "controls - scroll direction - Inverted",
          "controls - scroll direction - cancel"}},
        {{"settings - panel", "audio - panel"},
         {"main - back", "video - panel"},
         {"audio - master volume - bar inner", "audio - music volume - bar inner",
          "audio - sfx volume - bar inner", "audio - background mode - value"}},
        {{},
         {"main - back"},
         {"tools - icon", "tools - arrow minimize", "views - icon", "views - arrow minimize", "miscs - icon",
          "miscs - settings", "treasury - icon", "tools - query", "tools - transit", "tools - zones",
          "tools - utils", "tools - civic", "tools - demolish", "views - transit", "views - zones",
          "views - aoe", "views - utils"}},
        {{"tools - utils - back", "tools - utils - power - back"},
         {"main - back"},
         {"tools - utils - water", "tools - utils - sewer", "tools - utils - power",
          "tools - utils - power - item"}},
        {{"tools - query - back"},
         {"main - back"},
         {"tools - query - textual", "tools - query - passenger reachable",
          "tools - query - freight reachable", "tools - query - path_thru", "tools - query - path_end"}},
        {{"views - aoe - back", "views - aoe - fire safety - category back"},
         {"main - back"},
         {"views - aoe - pollution", "views - aoe - fire safety"}},
        {{"tilt - panel"}, {}, {"tilt - ack"}},
    };
    // A fresh tree for each case, so shown flags never carry over from one case to the next.
    for (const Case& c : cases) {
        auto ui = shipped_ui();
        ui->resize_and_draw(1920, 1080);
        for (auto n : c.open)
            ui->set_shown(ui->index_of(n), true);
        for (auto n : c.hide)
            ui->set_shown(ui->index_of(n), false);
        for (auto b : c.buttons)
            EXPECT_TRUE(click(*ui, b)) << "'" << b << "' is not on top where it stands";
        EXPECT_THAT(ui->missed_lookups(), IsEmpty());
    }
}

// The game lets the player enlarge the interface until the settings no longer fit the window; at
// that size the playing screen's panels must still keep out of each other's way.
TEST(ShippedUi, TheHudsPanelsKeepApartAtTheLargestScaleTheGameAllows) {
    // Pairs of playing-screen panels whose rects must not overlap.
    const std::pair<std::string_view, std::string_view> apart[] = {
        {"treasury - back", "miscs - back"},
        {"treasury - back", "views - back stub"},
        {"tools - utils - power - back", "views - aoe - back"},
        {"tools - utils - power - back", "query - panel"},
        {"views - aoe - back", "query - panel"},
        {"views - back", "query - panel"},
        {"tutorial - text", "query - panel"},
        {"tutorial - text", "tools - utils - power - back"},
        {"tutorial - quit", "query - panel"},
    };
    // Four window sizes, including two with a 16 : 9 shape, one with 4 : 3 and one very wide.
    for (const auto& [w, h] :
         {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{1024, 768}, std::pair{2560, 1080}}) {
        auto ui = shipped_ui();
        // The level comes from a separate fresh tree for this window size. It is set before
        // resize_and_draw so that layout uses it.
        ui->zoom().set_level(largest_fitting_level(*shipped_ui(), w, h));
        for (auto n : {"query - panel", "tools - utils - back", "tools - utils - power - back",
                       "views - aoe - back", "tutorial - text", "tutorial - quit"})
            ui->set_shown(ui->index_of(n), true);
        // Hides the main menu so the playing screen is what gets laid out.
        ui->set_shown(ui->index_of("main - back"), false);
        ui->resize_and_draw(w, h);
        ui->layout_stackers();
        for (const auto& [a, b] : apart) {
            const auto ra = ui->node_rect(ui->index_of(a));
            const auto rb = ui->node_rect(ui->index_of(b));
            // Strict comparisons, so rects that only share an edge do not overlap. With a at x 0
            // and width 100 and b at x 100, the test 100 < 100 is false and the pair passes.
            const bool overlap = ra.x < rb.x + rb.width && rb.x < ra.x + ra.width &&
                                 ra.y < rb.y + rb.height && rb.y < ra.y + ra.height;
            EXPECT_FALSE(overlap) << "'" << a << "' and '" << b << "' overlap on " << w << " x " << h;
        }
        // These panels must also stay wholly on screen at this level.
        for (auto n :
             {"treasury - back", "miscs - back", "query - panel", "tools - back stub", "views - back stub"})
            EXPECT_FALSE(ui->node_overflows_screen(ui->index_of(n)))
                << "'" << n << "' leaves " << w << " x " << h;
    }
}

// Both pickers on the shipped tree over a save directory with two saves: entries are listed under
// the list, clicks on an entry and on the buttons reach the picker, and typing goes to the name field.
TEST(ShippedUi, ThePickersWorkOnTheShippedTree) {
    auto ui = shipped_ui();
    ui->resize_and_draw(1920, 1080);
    const test::TempDir saves;
    const std::filesystem::path& dir = saves.path();
    // Each file holds a single byte. The picker lists and names saves by file name, and "river
    // valley.json.gz" comes out as "river valley".
    for (const char* name : {"harbour town.json.gz", "river valley.json.gz"})
        std::ofstream(dir / name) << "x";

    LoadPicker load = make_load_picker(*ui, dir.string());
    load.open(*ui);
    // Asserted before clicking, since entry index 1 only exists when both saves are listed.
    ASSERT_EQ(load.entries().size(), 2u);
    // Copy names are the prototype name plus "index N". For the choice below to be "river valley",
    // index 1 must be that save.
    EXPECT_TRUE(click(*ui, "load picker - entry protoindex 1"));
    EXPECT_TRUE(click(*ui, "load picker - load button"));
    // The choice is taken after the load button, and the picker closes as it is taken.
    const auto choice = load.take_choice(*ui);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->display_name, "river valley");
    EXPECT_FALSE(load.is_open(*ui));
    {
        // The hosting picker's nodes carry the " # for hosting" suffix. The block destroys it
        // before the save picker is built.
        auto hosting = hosting_load_picker();
        ASSERT_TRUE(hosting.picker);
        hosting.picker->open(*ui);
        EXPECT_TRUE(ui->is_shown(ui->index_of("load picker - back # for hosting")));
        EXPECT_TRUE(click(*ui, "load picker - cancel button # for hosting"));
        (void)hosting.picker->take_choice(*ui);
        EXPECT_FALSE(hosting.picker->is_open(*ui));
    }

    // Records only the path of each save_game call and ignores the save record.
    struct Recorder : SaveGameAction {
        std::vector<std::string> paths;
        void save_game(std::string path, saves::RecentSaveRecord) override {
            paths.push_back(std::move(path));
        }
    } game;
    SavePicker save(*ui, dir.string());
    save.open(*ui, std::nullopt);
    // Typed text goes to the first shown typing node, which here is the save picker's name field.
    ui->type_text("harbour town");
    // The step reads the typed name. A save of that name already exists, so the button must turn
    // to "Overwrite".
    save.step(*ui, game);
    EXPECT_EQ(ui->text(ui->index_of("save picker - save button")), "Overwrite");
    EXPECT_TRUE(click(*ui, "save picker - save button"));
    // A second step is needed for the picker to act on the click, which must call save_game once
    // and close the picker.
    save.step(*ui, game);
    EXPECT_EQ(game.paths.size(), 1u);
    EXPECT_FALSE(save.is_open(*ui));
    EXPECT_THAT(ui->missed_lookups(), IsEmpty());
}

// ---------------------------------------------------------------- images

std::string strip_modifiers(std::string_view reference) {
    // Keeps everything before the first '$'. When there is none, find returns npos and substr
    // keeps the whole string, so "ui/x.png$white_outline" becomes "ui/x.png".
    return std::string(reference.substr(0, reference.find('$')));
}

// Gathers the image path of all three styles of every button, with duplicates merged in the set.
// Each file is then decoded from the game directory.
TEST(ShippedUi, EveryImageNamesAFileThatDecodes) {
    std::set<std::string> references;
    for (const auto& [name, def] : shipped_defs().nodes) {
        const auto* b = std::get_if<std::unique_ptr<SimpleButtonDef>>(&def);
        if (b == nullptr) continue;
        for (const StyleDef* s : {&(*b)->default_style, &(*b)->while_active, &(*b)->while_hovered})
            if (s->image_path) references.insert(*s->image_path);
    }
    // The one image the game puts on a node by a fixed name: the subway group's rail.
    references.insert("buildings/subway/subway-rail.straight.bldg.0.under.png$white_outline");
    // Guards against collecting nothing, which would let the decode loop pass without checking
    // anything.
    EXPECT_GE(references.size(), 4u);
    IMG_Init(IMG_INIT_PNG);
    for (const std::string& ref : references) {
        const std::string file = strip_modifiers(ref);
        EXPECT_FALSE(std::filesystem::path(file).is_absolute()) << ref;
        // Only paths under the game's own buildings/ and ui/ directories are accepted.
        EXPECT_TRUE(file.starts_with("buildings/") || file.starts_with("ui/")) << ref << " is not ours";
        // Paths are relative to the game directory. Each surface that decodes is freed straight
        // away.
        SDL_Surface* s = IMG_Load((game_dir() / file).string().c_str());
        EXPECT_NE(s, nullptr) << ref << ": " << IMG_GetError();
        if (s != nullptr) SDL_FreeSurface(s);
    }
}

// ---------------------------------------------------------------- text fit

std::vector<std::string> split_lines(std::string_view text) {
    // Always returns at least one line. "a\nb" gives {"a", "b"}, "a\n" gives {"a", ""} and an
    // empty text gives {""}.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
        if (end == std::string_view::npos) return lines;
        // Resumes after the newline, so consecutive newlines yield empty lines.
        start = end + 1;
    }
}

// How a text comes out in a box: the renderer keeps the aspect, fills the box's height up to 36 × scale
// per line, and shrinks the text to the box's width.
struct Fit {
    double kept;        // of the size the box's height gives; 1: the width costs nothing
    double line_height; // drawn, in screen pixels
    std::size_t lines;
    double width_used; // of the box's width, by the widest line
};

// Measures the text with a font opened at size 36 and derives how large the renderer can draw it
// in the box.
Fit fit(TTF_Font* font, std::string_view text, const draw::PixelRect& r, float scale) {
    int tw = 0;
    const auto lines = split_lines(text);
    for (const auto& line : lines) {
        int w = 0, h = 0;
        // An empty line is measured as a single space.
        TTF_SizeUTF8(font, line.empty() ? " " : line.c_str(), &w, &h);
        tw = std::max(tw, w);
    }
    // The height of the whole text in font pixels: one full line plus one line skip for each
    // further line. Three lines give 2 × skip + height.
    const double th = TTF_FontLineSkip(font) * static_cast<double>(lines.size() - 1) + TTF_FontHeight(font);
    // The height the box allows. For example, at scale 1.5 with two lines the cap is trunc(108) =
    // 108, so an 80-pixel box gives 80.
    const double full =
        std::min<double>(r.height, std::trunc(36.0 * scale * static_cast<double>(lines.size())));
    // The height at which the widest line exactly fills the width with the aspect kept. A 300 wide
    // box, th 40 and tw 600 give 20.
    const double across = r.width * th / std::max(tw, 1);
    // Drawn size in the example above: min(80, 20) = 20. That gives kept (20 + 1) / 80 ≈ 0.26, a
    // line height of 21 / lines, and width_used 20 × 600 / 40 / 300 = 1.0. Texts too wide for the
    // box always fill its width.
    const double drawn = std::min(full, across);
    // One pixel either way is rounding.
    return {std::min(1.0, (drawn + 1.0) / std::max(full, 1.0)),
            (drawn + 1.0) / static_cast<double>(lines.size()), lines.size(),
            drawn * std::max(tw, 1) / th / std::max(r.width, 1)};
}

// A label or a button keeps most of the size its box gives it; body text of several lines (the
// tutorial's steps) may come out smaller, but its lines stay readable.
constexpr double kKeptAtLeast = 0.8;
// From three lines up, the readable line-height rule applies in place of the kept-size rule.
constexpr std::size_t kBodyLines = 3;
constexpr double kBodyLineAtLeast = 18.0; // pixels at UI scale 1

// Texts the code puts into nodes, at their longest.
struct RuntimeText {
    std::string_view node;
    std::string text;
};

// A node may appear several times with different texts. The dropdown choices and every tutorial
// step are appended after the fixed list.
std::vector<RuntimeText> runtime_texts() {
    std::vector<RuntimeText> out = {
        {"loading screen - panel", "Starting server and connecting..."},
        {"loading screen - panel", "Connecting thru infrastructure..."},
        {"update - label",
         "A newer game version is available on itch.io (10.20.30), you have version 10.20.29."},
        {"save picker - save button", "Overwrite"},
        {"save picker - typing", "cities/the long river valley 3"},
        {"save picker - entry proto", "cities/the long river valley 3"},
        {"load picker - entry proto", "cities/the long river valley 3"},
        {"treasury - balance - value", "-12,345,678"},
        {"treasury - revenues - value", "Loading"},
        {"treasury - expenses - value", "12,345,678"},
        {"query - coords", "(-12345, -12345)"},
        {"query - name", "Underground Metro Station"},
        {"query - any econ - label", "(Supplying) Raw Materials"},
        {"query - any econ - value", "123456 / 123456"},
        {"query - water provide - value", "123456 / 123456"},
        {"query - power network - value", "123456 / 123456"},
        {"query - traffic - road aggregate - value", "100%"},
        {"query - tax - value", "1234567"},
        {"pause menu - player list - entry proto - profile name", "a_long_player_nm (unauthenticated)"},
        {"pause menu - player list - entry proto - profile icon", "?"},
        {"tilt - message", "Cannot connect to this server."},
        {"multiplayer main menu - profile name", "a_long_player_nm (unauthenticated)"},
        {"multiplayer main menu - profile name", "<invalid token> (unauthenticated)"},
        {"multiplayer direct connect - address typing", "https://[2001:db8::1234]:65535"},
        {"multiplayer direct connect - password fake", "************************"},
        {"skip login wizard - username typing", "a_long_player_nm"},
        {"itch token wizard - status", "Opening local web server to receive JWT..."},
        {"itch token wizard - status", "Local HTTP server listening on port 65535."},
        {"itch token wizard - status", "Can't launch web browser: xdg-open: No such file or directory"},
        {"itch token wizard - status",
         "Can't listen for JWT in local HTTP server: 127.0.0.1: Address already in use"},
        {"steam token wizard - status", "The auto Steam JWT daemon is not running at this moment."},
        {"steam token wizard - status",
         "Failed to gather credentials:\nGetSteamTicket(ClientInitError(NoSteamClient: Steam is not "
         "running))"},
        {"steam token wizard - status",
         "Failed to gather credentials:\nLoginWithSteamTicket(AuthRejectionHttpStatus)"},
        {"server browser - entry proto - name",
         "Blocked user. Server ID: 123e4567-e89b-42d3-a456-426614174000"},
        {"server browser - entry proto - name", "The long river valley co-op, all welcome"},
        {"server browser - entry proto - password", "Password Required"},
        {"server browser - error message", "Connecting to infrastructure..."},
        {"game server token - loading", "Failed to request game server token: no answer within 30000 ms"},
        {"game server token - loading", "Invalid number: number too large to fit in target type"},
        {"game server token - loading", "Requesting token..."},
        {"game server token - copy", "Copy to Clipboard"},
        {"game server token - units typing", "2562047788015215"},
        {"game server password - password fake", "********************************"},
        {"host a game - server name typing", "a_long_player_nm's Server"},
        {"host a game - load name", "cities/the long river valley 3"},
        {"host a game - password fake", "********************************"},
        {"host a game - port number typing", "65535"},
        {"host a game - password enable checkbox", "\u2713"},
    };
    // Each option is checked in the value node that shows the chosen option.
    for (std::string_view option : {"Hours", "Days", "Weeks", "Years"})
        out.push_back({"game server token - units choice - value", std::string(option)});
    for (std::string_view option : {"Seconds", "Minutes", "Hours", "Days"})
        out.push_back({"host a game - autosave interval - units choice - value", std::string(option)});
    for (std::string_view option : {"Fullscreen", "Windowed"})
        out.push_back({"video - display mode - value", std::string(option)});
    for (std::string_view option : {"Mute", "Don't Mute"})
        out.push_back({"audio - background mode - value", std::string(option)});
    for (std::string_view option : {"Absolute", "Velocity"})
        out.push_back({"controls - mouse move mode - value", std::string(option)});
    for (std::string_view option : {"Stable", "Development"})
        out.push_back({"online - infra choice - value", std::string(option)});
    // Every tutorial step with its widest progress figures.
    for (std::size_t step = 0; step < 13; ++step) {
        std::string text;
        const auto lines = tutorial_lines(step);
        for (std::size_t i = 0; i < lines.size(); ++i)
            (text += i == 0 ? "" : "\n") += lines[i];
        // Replaces from the start each time. The replacement holds no "{}", so the loop ends.
        for (std::size_t p; (p = text.find("{}")) != std::string::npos;)
            text.replace(p, 2, "[-12345/12345]");
        out.push_back({"tutorial - text", text});
    }
    return out;
}

// The parameter is a zoom level: kSmallestStep, or kLargestStep, which this test swaps for the
// largest level the tree fits.
class TextFit : public testing::TestWithParam<std::int8_t> {};

TEST_P(TextFit, EveryTextFitsItsBoxAcross) {
    // SDL_ttf reports success as 0. The font is opened at size 36, the same base size fit uses.
    ASSERT_EQ(TTF_Init(), 0);
    TTF_Font* font = TTF_OpenFont(font_path().string().c_str(), 36);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    auto ui = shipped_ui();
    // The largest level is worked out from the tree itself at the default window size.
    const std::int8_t level = GetParam() == kLargestStep ? largest_fitting_level(*ui) : GetParam();
    ui->zoom().set_level(level);
    ui->resize_and_draw(1920, 1080);
    std::vector<RuntimeText> texts = runtime_texts();
    // Adds every button's fixed text from the definitions to the run-time texts.
    for (const auto& [name, def] : shipped_defs().nodes) {
        const auto* b = std::get_if<std::unique_ptr<SimpleButtonDef>>(&def);
        if (b != nullptr && (*b)->text) texts.push_back({name, *(*b)->text});
    }
    for (const RuntimeText& t : texts) {
        SCOPED_TRACE("'" + std::string(t.node) + "' with \"" + t.text + "\" at level " +
                     std::to_string(level));
        const auto node = ui->lookup(t.node);
        ASSERT_TRUE(node);
        // Layout runs before each measurement so that copied entries and stacked nodes have
        // current rects.
        ui->layout_stackers();
        const Fit f = fit(font, t.text, ui->node_rect(*node), ui->scale());
        // Body text of three or more lines must keep a line height of at least 18 × scale. Shorter
        // texts must keep at least 80 percent of the size their box's height allows.
        if (f.lines >= kBodyLines)
            EXPECT_GE(f.line_height, kBodyLineAtLeast * ui->scale()) << "lines shrunk below reading size";
        else
            EXPECT_GE(f.kept, kKeptAtLeast) << "shrunk to fit across";
        for (const std::string& line : split_lines(t.text))
            for (std::size_t i = 0; i < line.size();) {
                // Decode one character and ask the font for it.
                const unsigned char c = static_cast<unsigned char>(line[i]);
                // The UTF-8 length comes from the lead byte. For example, the check mark's lead
                // byte 0xE2 gives 3.
                const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three
                // and 0x07 for four. For the check mark, 0xE2 & 0x0F = 0x2.
                Uint32 cp = n == 1 ? c : c & (0x7F >> n);
                // Shifts in six bits from each continuation byte. For the check mark, 0x2 becomes
                // 0x9C and then 0x2713. The loop stops at the line's end if a sequence is cut
                // short.
                for (int k = 1; k < n && i + k < line.size(); ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
                EXPECT_TRUE(TTF_GlyphIsProvided32(font, cp)) << "no glyph for U+" << std::hex << cp;
                i += n;
            }
    }
    TTF_CloseFont(font);
    TTF_Quit();
}

// The tutorial's panel stays put while its steps follow each other: at every UI scale level the settings
// allow on a 1920 x 1080 screen, every step's text is drawn at one reading size (with the figures of a
// new city; the widest figures may only shrink it to the reading size) and ends short of the frame's
// sides.
TEST(TutorialPanel, EveryStepReadsAtOneSizeClearOfTheFrameAtEveryLevel) {
    ASSERT_EQ(TTF_Init(), 0);
    TTF_Font* font = TTF_OpenFont(font_path().string().c_str(), 36);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    auto ui = shipped_ui();
    // The text box is measured for fit, and the frame around it is measured for margins.
    const std::size_t node = ui->index_of("tutorial - text");
    const std::size_t frame = ui->index_of("tutorial - text frame");
    // Joins a step's lines the same way runtime_texts does, but with a chosen figure in each "{}".
    const auto step_text = [](std::size_t step, std::string_view figure) {
        std::string text;
        const auto lines = tutorial_lines(step);
        for (std::size_t i = 0; i < lines.size(); ++i)
            (text += i == 0 ? "" : "\n") += lines[i];
        for (std::size_t p; (p = text.find("{}")) != std::string::npos;)
            text.replace(p, 2, figure);
        return text;
    };
    constexpr double kMarginAtLeast = 12.0; // pixels at UI scale 1
    constexpr double kSizesWithin = 1.08;   // the largest line height over the smallest
    // Counts levels from the largest one that fits up to kSmallestStep, so every level the
    // settings allow on this screen is visited.
    for (std::int8_t level = largest_fitting_level(*ui); level <= kSmallestStep; ++level) {
        ui->zoom().set_level(level);
        ui->resize_and_draw(1920, 1080);
        ui->layout_stackers();
        // Measured once per level, because the box must stay the same for all the steps.
        const auto rect = ui->node_rect(node);
        const auto panel = ui->node_rect(frame);
        // Uses a new city's figures and the widest figures.
        for (const std::string_view figure : {"[12/40]", "[-12345/12345]"}) {
            double lowest = 1e9;
            double highest = 0;
            for (std::size_t step = 0; step < 13; ++step) {
                SCOPED_TRACE("step " + std::to_string(step) + " with " + std::string(figure) + " at level " +
                             std::to_string(level));
                const Fit f = fit(font, step_text(step, figure), rect, ui->scale());
                EXPECT_GE(f.line_height, kBodyLineAtLeast * ui->scale()) << "lines shrunk below reading size";
                // The text starts at the box's left edge and ends at the widest line's end. With
                // the frame at x 100 and width 800, and the box at x 120 and width 700 with 0.9
                // used, the margins are 20 and 900 - 750 = 150.
                const double left = rect.x - panel.x;
                const double right = panel.x + panel.width - (rect.x + f.width_used * rect.width);
                // Both margins must reach 12 × scale, less one pixel for rounding.
                EXPECT_GE(std::min(left, right), kMarginAtLeast * ui->scale() - 1.0)
                    << "the text runs to the frame's side";
                lowest = std::min(lowest, f.line_height);
                highest = std::max(highest, f.line_height);
            }
            // Only a new city's figures must keep every step at one size. The widest figures only
            // have to stay at reading size.
            if (figure == "[12/40]") {
                // Half a pixel is rounding, which counts at the smallest levels.
                EXPECT_LE(highest, lowest * kSizesWithin + 0.5)
                    << "steps are drawn from " << lowest << " to " << highest << " pixels a line at level "
                    << static_cast<int>(level);
            }
        }
    }
    TTF_CloseFont(font);
    TTF_Quit();
}

// Runs TextFit at both ends of the scale range, with "Smallest" and "Largest" in the test names.
INSTANTIATE_TEST_SUITE_P(SmallestAndLargestScaleStep, TextFit, testing::Values(kSmallestStep, kLargestStep),
                         [](const auto& info) {
                             return info.param == kSmallestStep ? "Smallest" : "Largest";
                         });

} // namespace
} // namespace quarvane::content

/*
 * Wires the game's UI at start-up. Handlers are registered by element name, and the build menus
 * get one button per prototype the simulation offers. Each settings dropdown is set up, the saved
 * fullscreen and scale settings are applied, and the nested tools and views menus are created.
 * SetupBuildMenus has to run before SetupNestedMenus, which adds every key that the former put in
 * placement_items to the tools menu. Element names are joined from parts such as a category, " -
 * item" and a " #<prototype>" suffix, so a name built here must match the name of the element it
 * targets. Main-menu buttons act by throwing command objects.
 */
#include <cstdio>
#include <map>

#include "game/game.h"
#include "quarvane/flat/online_units.h"
#include "shell/menu_commands.h"

namespace {

// A build menu: its name, which is also the middle part of its element names, and the view index
// stored with each building chosen from it.
struct BuildCategory {
    const char* name;
    std::int32_t view_index;
};

// The build menus, in the order their buttons are made.
constexpr BuildCategory kBuildCategories[] = {
    {"utils - water", 3},      {"utils - sewer", 4},   {"utils - power", 5},
    {"civic - fire", 7},       {"civic - health", 8},  {"civic - crime safety", 9},
    {"civic - education", 10}, {"transit - roads", 1}, {"transit - subways", 1},
};

// Views menu items and the map view each shows; the zone items leave the view as it is.
constexpr std::pair<const char*, std::int32_t> kViewItems[] = {
    {"transit - road traffic", 1}, {"zones - rechecks", 2}, {"utils - water", 3},     {"utils - sewer", 4},
    {"utils - power", 5},          {"aoe - pollution", 6},  {"aoe - fire safety", 7}, {"aoe - health", 8},
    {"aoe - crime safety", 9},     {"aoe - education", 10},
};

// Maps a category to the simulation's prototype names. The utils take provider kinds 0, 1 and 2,
// matching the ConduitProtoName indexes used for the water, sewer and power tooltips. Any name not
// matched falls through to the subway list, which is how "transit - subways" is served.
std::vector<std::string> names_of(SimClient& sim, const BuildCategory& c) {
    std::string name = c.name;
    if (name == "utils - water") return sim.ProtoNamesProviding(0);
    if (name == "utils - sewer") return sim.ProtoNamesProviding(1);
    if (name == "utils - power") return sim.ProtoNamesProviding(2);
    if (name == "civic - fire") return sim.ProtoNamesFireSafety();
    if (name == "civic - health") return sim.ProtoNamesHealthcare();
    if (name == "civic - crime safety") return sim.ProtoNamesCrimeSafety();
    if (name == "civic - education") return sim.ProtoNamesEducation();
    if (name == "transit - roads") return sim.ProtoNamesRoadMenu();
    return sim.ProtoNamesSubwayMenu();
}

} // namespace

void Game::SetupUI() {
    // The build menus go first because they fill placement_items, which SetupNestedMenus reads.
    SetupBuildMenus();
    SetupClicks();
    for (const char* tab : {"video", "audio", "controls", "online"}) {
        std::string name = tab;
        // The tab name is captured by copy, so each tab's click selects its own panel.
        ui.OnClick(name + " - tab", [this, name] { SelectSettingsTab(name); });
    }
    SetupDropdowns();
    window->SetFullscreen(settings.GetFullscreen());
    ui.SetScaleLevel(settings.GetUiScalingStep());
    SetupNestedMenus();
    SetupCornerPanels();
    SetupMainMenu();
}

void Game::SetupBuildMenus() {
    const struct {
        const char* tools_back;
        const char* views_back;
        std::vector<std::string> names;
    } civic[] = {
        {"tools - civic - fire - category back", "views - aoe - fire safety - category back",
         sim->ProtoNamesFireSafety()},
        {"tools - civic - health - category back", "views - aoe - health - category back",
         sim->ProtoNamesHealthcare()},
        {"tools - civic - crime safety - category back", "views - aoe - crime safety - category back",
         sim->ProtoNamesCrimeSafety()},
        {"tools - civic - education - category back", "views - aoe - education - category back",
         sim->ProtoNamesEducation()},
    };
    // A civic category with no prototypes has both its tools and its views category buttons
    // hidden.
    for (const auto& c : civic) {
        ui.SetShown(c.tools_back, !c.names.empty());
        ui.SetShown(c.views_back, !c.names.empty());
    }

    for (const BuildCategory& c : kBuildCategories) {
        std::string category = c.name;
        // Each prototype gets a copy of the category's item template under the suffix " #<name>".
        // For example, prototype x in "utils - water" makes "tools - utils - water - item - back
        // #x".
        for (const std::string& p : names_of(*sim, c)) {
            std::printf("new button: %s provider '%s'\n", c.name, p.c_str());
            // The prototype's flag, as a decimal number, becomes part of the image file name.
            std::string n = std::to_string(static_cast<int>(sim->ProtoFlag(p)));
            std::string suffix = " #" + p;
            std::string back = "tools - " + category + " - item - back";
            ui.Instantiate(back, suffix);
            ui.SetShown(back + suffix, true);
            ui.SetText("tools - " + category + " - item - tooltip" + suffix, sim->ProtoInfoText(p));
            // The image stem drops the last five characters, so a 9-character name keeps its first
            // 4. Names of five characters or fewer are used whole.
            std::string stem = p.size() > 5 ? p.substr(0, p.size() - 5) : p;
            ui.SetImage("tools - " + category + " - item" + suffix,
                        "buildings/" + stem + "." + n + ".above.png$white_outline");
            // The key is the item's name without "tools - ". It maps to the prototype and the
            // category's view index, which the tools menu's choose callback passes to
            // ChooseBuilding.
            placement_items[category + " - item" + suffix] = {p, c.view_index};
        }
    }

    // The subway category button is always shown, even with no subway prototypes, and both of its
    // icons use the straight rail image.
    ui.SetShown("tools - transit - subways - category back", true);
    const char* rail = "buildings/subway/subway-rail.straight.bldg.0.under.png$white_outline";
    ui.SetImage("tools - transit - subways", rail);
    ui.SetImage("tools - transit - subways - item", rail);

    // The world behind the main menu loads only its scenery, none of the tools' prototypes, and no tool
    // is used there: asking for their texts would only fail, line after line.
    if (start.main_menu_mode) return;
    // The single utils and transit items take their tooltips from the conduit, road and subway
    // prototypes the tools use. Conduit indexes 0, 1 and 2 match those in names_of.
    ui.SetText("tools - utils - power - item - tooltip", sim->ProtoInfoText(sim->ConduitProtoName(2)));
    ui.SetText("tools - utils - sewer - item - tooltip", sim->ProtoInfoText(sim->ConduitProtoName(1)));
    ui.SetText("tools - utils - water - item - tooltip", sim->ProtoInfoText(sim->ConduitProtoName(0)));
    ui.SetText("tools - transit - roads - item - tooltip", sim->ProtoInfoText(tools->Roads().ProtoName()));
    ui.SetText("tools - transit - subways - item - tooltip",
               sim->ProtoInfoText(tools->Subways().ProtoName()));
}

void Game::SetupClicks() {
    ui.OnClick("miscs - settings", [this] {
        // The pause menu is opened only if it is not already shown, so a second click does
        // nothing.
        if (!ui.IsShown("pause menu - backdrop")) {
            OpenPauseMenu();
        }
    });
    ui.OnClick("pause menu - resume", [this] { ClosePauseMenu(); });
    ui.OnClick("pause menu - settings", [this] { ui.SetShown("settings - panel", true); });
    ui.OnClick("pause menu - save", [this] { save_picker->Open(ui, sim->Handle()); });
    // The argument tells the two exits apart: 1 for the main menu and 2 for the desktop, as the
    // window close in HandleEvents also uses.
    ui.OnClick("pause menu - exit to main menu", [this] { confirm_exit->Open(ui, 1); });
    ui.OnClick("pause menu - exit to desktop", [this] { confirm_exit->Open(ui, 2); });
    ui.OnClick("settings - close", [this] { ui.SetShown("settings - panel", false); });
}

void Game::SetupDropdowns() {
    // A fullscreen choice is both saved and applied to the window at once.
    auto set_fullscreen = [this](bool on) {
        settings.SetFullscreen(on);
        window->SetFullscreen(on);
    };
    // Each default index comes from the saved setting; for example, fullscreen on gives index 0,
    // "Fullscreen".
    SetupDropdown(
        "video - display mode - ", {"Fullscreen", "Windowed"},
        [set_fullscreen](const std::string& o) { set_fullscreen(o == "Fullscreen"); },
        settings.GetFullscreen() ? 0 : 1);
    SetupDropdown(
        "controls - edge scroll - ", {"Disabled", "Enabled"},
        [this](const std::string& o) { settings.SetEdgeScrollEnabled(o == "Enabled"); },
        settings.GetEdgeScrollEnabled() ? 1 : 0);
    SetupDropdown(
        "controls - mouse move mode - ", {"Absolute", "Velocity"},
        [this](const std::string& o) { settings.SetMouseMoveIsAbsolute(o == "Absolute"); },
        settings.GetMouseMoveIsAbsolute() ? 0 : 1);
    SetupDropdown(
        "controls - scroll direction - ", {"Default", "Inverted"},
        [this](const std::string& o) { settings.SetScrollInvert(o == "Inverted"); },
        settings.GetScrollInvert() ? 1 : 0);
    SetupDropdown(
        "audio - background mode - ", {"Mute", "Don't Mute"},
        [this](const std::string& o) { settings.SetMuteInBackground(o == "Mute"); },
        settings.GetMuteInBackground() ? 0 : 1);
    SetupDropdown(
        "online - infra choice - ", {"Stable", "Development"},
        [this](const std::string& o) {
            settings.SetUseDevInfra(o == "Development");
            // The login follows the services: on every change, and at every set-up as well.
            RestartAuthorizer(o == "Development");
        },
        settings.GetUseDevInfra() ? 1 : 0);
    // The two unit dropdowns keep no setting. Both start at index 1 ("Days" and "Minutes"), and
    // the two calls after them set those same units again.
    SetupDropdown(
        "game server token - units choice - ", {"Hours", "Days", "Weeks", "Years"},
        [](const std::string& o) { server_browser_ui_set_token_units(o.c_str()); }, 1);
    SetupDropdown(
        "host a game - autosave interval - units choice - ", {"Seconds", "Minutes", "Hours", "Days"},
        [](const std::string& o) { host_server_ui_set_autosave_units(o.c_str()); }, 1);
    server_browser_ui_set_token_units("Days");
    host_server_ui_set_autosave_units("Minutes");
}

// All of a dropdown's elements share the prefix. "<prefix>value" shows "<prefix>dropdown" and
// "<prefix>cancel" hides it. Each "<prefix><option>" hides it, shows that option as the value and
// calls the callback. The default option is applied the same way here, so each callback already
// runs once during set-up, and default_index must lie within options.
void Game::SetupDropdown(const std::string& prefix, const std::vector<std::string>& options,
                         std::function<void(const std::string&)> callback, std::size_t default_index) {
    std::string dropdown = prefix + "dropdown";
    std::string value = prefix + "value";
    ui.OnClick(value, [this, dropdown] { ui.SetShown(dropdown, true); });
    ui.OnClick(prefix + "cancel", [this, dropdown] { ui.SetShown(dropdown, false); });
    for (const std::string& option : options) {
        ui.OnClick(prefix + option, [this, dropdown, value, option, callback] {
            ui.SetShown(dropdown, false);
            ui.SetText(value, option);
            callback(option);
        });
    }
    ui.SetText(value, options[default_index]);
    callback(options[default_index]);
}

void Game::ShowSettingsTab(bool on) {
    // Acts on whichever tab settings_tab currently names.
    ui.SetActive(settings_tab + " - tab", on);
    ui.SetShown(settings_tab + " - panel", on);
}

void Game::SelectSettingsTab(const std::string& tab) {
    // The old tab's button and panel are hidden before the switch, so only one panel shows at a
    // time.
    ShowSettingsTab(false);
    settings_tab = tab;
    ShowSettingsTab(true);
}

void Game::PlayClick() {
    audio.PlaySound("ui/ui_click.ogg");
}

void Game::SetupNestedMenus() {
    std::vector<std::string> tool_items = {
        "query - textual",
        "query - passenger reachable",
        "query - freight reachable",
        "query - path_thru",
        "query - path_end",
        "transit - roads - item",
        "transit - subways - item",
        "zones - residential",
        "zones - commercial",
        "zones - industrial",
        "zones - removal",
        "utils - water - item",
        "utils - sewer - item",
        "utils - power - item",
        "demolish",
    };
    // Building items follow the fixed items, in placement_items' iteration order.
    for (const auto& [key, building] : placement_items) {
        tool_items.push_back(key);
    }
    tools_menu = std::make_unique<NestedUI>(
        ui, "tools",
        std::vector<std::string>{"query", "transit", "transit - roads", "transit - subways", "zones", "utils",
                                 "utils - water", "utils - sewer", "utils - power", "civic", "civic - fire",
                                 "civic - health", "civic - crime safety", "civic - education"},
        tool_items,
        [this](const std::string& item) {
            PlayClick();
            // A building item is chosen with its prototype and view index; any other item goes to
            // the tools by name.
            if (auto found = placement_items.find(item); found != placement_items.end()) {
                tools->ChooseBuilding(found->second.first, found->second.second);
            } else {
                tools->ChooseItem(item);
            }
        },
        [this](const std::string&) {
            // The second callback ignores its argument and clears the tool choice with an empty
            // item name.
            PlayClick();
            tools->ChooseItem("");
        });

    views_menu = std::make_unique<NestedUI>(
        ui, "views", std::vector<std::string>{"transit", "zones", "aoe", "utils"},
        std::vector<std::string>{"transit - road traffic", "zones - residential", "zones - commercial",
                                 "zones - industrial", "zones - rechecks", "aoe - pollution",
                                 "aoe - fire safety", "aoe - health", "aoe - crime safety", "aoe - education",
                                 "utils - water", "utils - sewer", "utils - power"},
        [this](const std::string& item) {
            PlayClick();
            // The zone items show their zone kind over the city and leave the overlay as it is; any
            // other choice ends the zone view.
            const std::int32_t zone = item == "zones - residential"  ? 1
                                      : item == "zones - commercial" ? 2
                                      : item == "zones - industrial" ? 3
                                                                     : 0;
            sim->SetZoneView(zone);
            if (zone != 0) return;
            std::int32_t view = 0;
            // The loop takes the item's view index from kViewItems, so "zones - rechecks" gives 2.
            // View 0 stays if no entry matches.
            for (const auto& [name, index] : kViewItems) {
                if (item == name) {
                    view = index;
                }
            }
            sim->SetOverlay(view);
        },
        [this](const std::string&) {
            // The second callback resets both the zone view and the overlay to 0.
            PlayClick();
            sim->SetZoneView(0);
            sim->SetOverlay(0);
        });
}

// panel indexes kPanels, so it must be 0 to 3.
void Game::TogglePanel(std::size_t panel) {
    static constexpr const char* kPanels[] = {"tools", "views", "miscs", "treasury"};
    std::string p = kPanels[panel];
    // Panels 0 and 1 first close their nested menu's open submenus. The pointer is checked because
    // the menus do not exist until SetupNestedMenus runs.
    if (panel == 0 && tools_menu) {
        tools_menu->CloseAll();
    } else if (panel == 1 && views_menu) {
        views_menu->CloseAll();
    }
    // The flipped flag shows the back and the minimize arrow when the panel is expanded, and the
    // expand arrow otherwise.
    bool expanded = panel_expanded[panel] = !panel_expanded[panel];
    ui.SetShown(p + " - back", expanded);
    ui.SetShown(p + " - arrow minimize", expanded);
    ui.SetShown(p + " - arrow expand", !expanded);
}

void Game::SetupCornerPanels() {
    static constexpr const char* kPanels[] = {"tools", "views", "miscs", "treasury"};
    for (std::size_t i = 0; i < 4; ++i) {
        std::string p = kPanels[i];
        for (const char* part : {" - icon", " - arrow expand", " - arrow minimize"}) {
            // A corner panel's icon and both of its arrows all toggle that same panel.
            ui.OnClick(p + part, [this, i] { TogglePanel(i); });
        }
    }
}

void Game::SetupMainMenu() {
    std::string recent;
    // The recent save path is read once at set-up and captured by copy. Without one, the continue
    // button is hidden and a no-save text is shown instead.
    if (MostRecentSavePath(&recent)) {
        ui.OnClick("main solo - continue recent save", [recent] { throw ContinueRecentSave{recent}; });
    } else {
        ui.SetShown("main - continue recent save", false);
        ui.SetShown("main - no recent save", true);
    }
    // Solo opens a submenu whose game buttons act by throwing commands; its own exit button hides
    // it again.
    ui.OnClick("main - solo", [this] { ui.SetShown("main solo - back", true); });
    ui.OnClick("main - settings", [this] { ui.SetShown("settings - panel", true); });
    ui.OnClick("main - multiplayer", [this] { server_browser->Show(ui); });
    ui.OnClick("main - exit", [] { throw ExitToDesktop{}; });
    ui.OnClick("main solo - new without tutorial", [] { throw NewGameWithoutTutorial{}; });
    ui.OnClick("main solo - new with tutorial", [] { throw NewGameWithTutorial{}; });
    ui.OnClick("main solo - starter level", [] { throw LoadStarterLevel{}; });
    ui.OnClick("main solo - load", [this] { load_picker->Open(ui); });
    ui.OnClick("main solo - exit", [this] { ui.SetShown("main solo - back", false); });
}

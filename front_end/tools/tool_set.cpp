/*
 * Passes each frame's hover, left presses and releases, Escape and world keys to the tool the slot
 * holds. It also turns palette names, build menus and keys into tool choices, each with the
 * overlay view index that comes with it. Only a press that reached a tool opens dragging_, and a
 * release or Escape closes it. Refusals from presses and releases wait in refusal_ until the game
 * takes them.
 */
#include "tools/tool_set.h"

#include <utility>

#include "sim_client.h"
#include "ui/ui2.h"

namespace {

// The build menus and the overlay their buildings come with.
const std::pair<const char*, std::int32_t> kBuildMenus[] = {
    {"utils - water", 3},      {"utils - sewer", 4},   {"utils - power", 5},
    {"civic - fire", 7},       {"civic - health", 8},  {"civic - crime safety", 9},
    {"civic - education", 10}, {"transit - roads", 1}, {"transit - subways", 1},
};

} // namespace

// Members are initialised in declaration order, so slot_ is built after every tool and its
// constructor can activate idle_. The two reachability tools share one class and differ only in
// the freight flag.
ToolSet::ToolSet(SimClient* sim, SoundSink* sound, UI2* ui)
    : sim_(sim), ui_(ui), roads_(sim, sound), subways_(sim, sound), zoning_(sim, sound),
      placement_(sim, sound), demolish_(sim, sound), conduits_(sim, sound), textual_(sim, sound, ui),
      passenger_reachable_(sim, sound, false), freight_reachable_(sim, sound, true), path_thru_(sim, sound),
      path_end_(sim, sound), idle_(sim, sound), slot_(sim, &idle_) {}

ToolSet::FrameInputs ToolSet::Frame(std::int32_t tile_x, std::int32_t tile_y, bool ui_hovered) {
    BaseTool* tool = slot_.Current();
    // dragging_ lets a tool tell a drag from plain movement: the zoning tool then stretches its
    // rectangle instead of following the mouse.
    tool->Hover(dragging_, tile_x, tile_y, ui_hovered);
    switch (tool->ViewLayer()) {
    case BaseTool::kSurface:
        sim_->SetSurfaceView(true);
        break;
    case BaseTool::kUnderground:
        sim_->SetSurfaceView(false);
        break;
    // Any other layer, kKeepView among them, leaves the surface or underground view as it was.
    default:
        break;
    }
    // The conduit kind is handed out as a pointer into conduits_, so it stays valid as long as the
    // ToolSet lives.
    return {!ui_hovered, slot_.Is(&zoning_), slot_.Is(&conduits_) ? &conduits_.utility_kind : nullptr};
}

bool ToolSet::Press(std::int32_t screen_x, std::int32_t screen_y, bool world_focused) {
    // The UI's Click runs first and is asked even when the world is not focused; a press it takes
    // never opens a drag or reaches a tool.
    if (ui_->Click(screen_x, screen_y) || !world_focused) return false;
    dragging_ = true;
    std::int32_t x = 0, y = 0;
    sim_->ScreenToTile(screen_x, screen_y, &x, &y);
    slot_.Current()->MouseDown(x, y);
    // A press that changed something leaves refusal_ alone, so a refusal the game has not yet
    // taken survives later presses.
    KeepRefusal();
    return true;
}

void ToolSet::Release(std::int32_t screen_x, std::int32_t screen_y) {
    // The UI is not asked: a drag that began over the world ends with the tool wherever it is released.
    if (!dragging_) return;
    // Once Escape has dropped a drag, the early return above means the tool never gets that drag's
    // release.
    dragging_ = false;
    std::int32_t x = 0, y = 0;
    sim_->ScreenToTile(screen_x, screen_y, &x, &y);
    slot_.Current()->MouseUp(x, y);
    KeepRefusal();
}

void ToolSet::KeepRefusal() {
    if (std::optional<std::string> why = slot_.Current()->TakeRefusal()) refusal_ = std::move(why);
}

ToolSet::EscapeOutcome ToolSet::Escape() {
    // The cases are tried in order, so one Escape does one thing: with the idle tool current it
    // asks for the pause menu, else an open drag is dropped first, and only a further Escape
    // leaves the tool.
    if (slot_.Is(&idle_)) return EscapeOutcome::kOpenPauseMenu;
    if (dragging_) {
        dragging_ = false;
        return EscapeOutcome::kDragAbandoned;
    }
    Choose(&idle_, 0);
    return EscapeOutcome::kToolLeft;
}

void ToolSet::ChooseZoning(std::int32_t zone_kind) {
    Choose(&zoning_, 0);
    // Set after the switch; Hover and Apply read it on every call, so the next frame's preview
    // uses the new kind.
    zoning_.zone_kind = zone_kind;
}

void ToolSet::ChooseConduits(std::int32_t utility_kind) {
    // The overlay is 3 + kind: water 0 gives 3, sewer 1 gives 4, power 2 gives 5, the indices
    // kBuildMenus lists for the three utility menus.
    Choose(&conduits_, 3 + utility_kind);
    conduits_.utility_kind = utility_kind;
}

void ToolSet::ChooseItem(const std::string& name) {
    if (name == "zones - residential") {
        ChooseZoning(1);
    } else if (name == "zones - commercial") {
        ChooseZoning(2);
    } else if (name == "zones - industrial") {
        ChooseZoning(3);
    } else if (name == "zones - removal") {
        ChooseZoning(0);
    } else if (name == "transit - roads - item") {
        // Roads and subways come with overlay 1, like their build menus.
        Choose(&roads_, 1);
    } else if (name == "transit - subways - item") {
        Choose(&subways_, 1);
    } else if (name == "utils - water - item") {
        ChooseConduits(0);
    } else if (name == "utils - sewer - item") {
        ChooseConduits(1);
    } else if (name == "utils - power - item") {
        ChooseConduits(2);
    } else if (name == "demolish") {
        Choose(&demolish_, 0);
    } else if (name == "query - textual") {
        Choose(&textual_, 0);
    } else if (name == "query - passenger reachable") {
        Choose(&passenger_reachable_, 0);
    } else if (name == "query - freight reachable") {
        Choose(&freight_reachable_, 0);
    } else if (name == "query - path_thru") {
        Choose(&path_thru_, 0);
    } else if (name == "query - path_end") {
        Choose(&path_end_, 0);
    } else {
        Choose(&idle_, 0);
    }
}

void ToolSet::ChooseBuilding(const std::string& building, std::int32_t view_index) {
    Choose(&placement_, view_index);
    placement_.building = building;
}

std::int32_t ToolSet::BuildMenuViewIndex(const std::string& menu) {
    // A linear scan over the nine entries; the first equal name wins.
    for (const auto& [name, index] : kBuildMenus) {
        if (menu == name) return index;
    }
    return 0;
}

bool ToolSet::Key(SDL_Keycode key, bool shift) {
    switch (key) {
    case SDLK_1:
        ChooseZoning(1);
        return true;
    case SDLK_2:
        ChooseZoning(2);
        return true;
    case SDLK_3:
        ChooseZoning(3);
        return true;
    case SDLK_x:
        ChooseZoning(0);
        return true;
    case SDLK_r:
        // Shift+R is no tool key: false leaves it to the caller.
        if (shift) return false;
        Choose(&roads_, 1);
        return true;
    case SDLK_i:
        ChooseConduits(0);
        return true;
    case SDLK_o:
        ChooseConduits(1);
        return true;
    case SDLK_p:
        ChooseConduits(2);
        return true;
    case SDLK_b:
        Choose(&demolish_, 0);
        return true;
    case SDLK_SEMICOLON:
        // The indices 5, 3 and 4 match what kBuildMenus gives the power, water and sewer menus; 0
        // sets no overlay.
        ChooseBuilding("utility/coal-power-plant.bldg.json", 5);
        return true;
    case SDLK_f:
        ChooseBuilding("roads/bus-stop.bldg.json", 0);
        return true;
    case SDLK_k:
        ChooseBuilding("utility/water-tower.bldg.json", 3);
        return true;
    case SDLK_l:
        ChooseBuilding("utility/sewer-pond.bldg.json", 4);
        return true;
    case SDLK_v:
        ChooseBuilding("roads/parking-lot.bldg.json", 0);
        return true;
    case SDLK_0:
        // The rotation keys turn placement_'s rotation whichever tool is current, and always
        // report the key as handled.
        placement_.RotateForward();
        return true;
    case SDLK_9:
        placement_.RotateBackward();
        return true;
    default:
        return false;
    }
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>

#include "tools/base_tool.h"
#include "tools/demolish_tool.h"
#include "tools/networks_tool.h"
#include "tools/placement_tool.h"
#include "tools/query_textual_tool.h"
#include "tools/query_tools.h"
#include "tools/tool_slot.h"
#include "tools/zoning_tool.h"

class SimClient;
class SoundSink;
class UI2;

// The game's tools, the slot holding the current one and the drag: what the game's frame and input
// hand to the tools, and which tool the keys and menus choose. Built after the SimClient and destroyed before
// it: the slot goes first (deactivating the current tool), then the tools in reverse order.
class ToolSet {
public:
    ToolSet(SimClient* sim, SoundSink* sound, UI2* ui);

    // What the world drawing of the frame needs to know of the tools.
    struct FrameInputs {
        bool mouse_over_world;
        bool zoning_tool_active;
        // The conduit tool's utility kind while that tool is current, else null.
        const std::int32_t* conduit_kind;
    };
    // The frame's hover with the tile under the mouse, then the current tool's view layer applied to
    // the SimClient's view. Call before SimClient::UpdateAndDraw, with what this returns.
    FrameInputs Frame(std::int32_t tile_x, std::int32_t tile_y, bool ui_hovered);

    // A left press at a window position. The UI gets it first; when the UI does not take it and the
    // world is focused (no menu or panel open), the drag opens and the current tool gets the tile under
    // the press. Answers whether the press reached the tool.
    bool Press(std::int32_t screen_x, std::int32_t screen_y, bool world_focused);
    // A left release: closes an open drag and hands the tile under the release to the current tool,
    // also over the UI. Without an open drag nothing happens.
    void Release(std::int32_t screen_x, std::int32_t screen_y);
    bool Dragging() const { return dragging_; }
    // Why the last press or release that reached a tool changed nothing, once; then empty.
    std::optional<std::string> TakeRefusal() { return std::exchange(refusal_, std::nullopt); }

    // The end of Escape's cascade, after the game has closed its menus and pause menu.
    enum class EscapeOutcome {
        kOpenPauseMenu, // the idle tool was current: the game opens its pause menu
        kDragAbandoned, // the open drag is dropped; no release follows
        kToolLeft,      // back to the idle tool
    };
    EscapeOutcome Escape();

    // A tool palette item by name; a name that is no tool's (the empty one too) chooses the idle tool.
    void ChooseItem(const std::string& name);
    // A building button: the placement tool with the overlay of its build menu.
    void ChooseBuilding(const std::string& building, std::int32_t view_index);
    // The overlay view index a build menu's buildings come with; 0 for a menu not listed.
    static std::int32_t BuildMenuViewIndex(const std::string& menu);
    // A world key: tool keys, and '0' / '9' turning the placement rotation. False when the key is none
    // of them. The game passes only fresh presses while the world is focused.
    bool Key(SDL_Keycode key, bool shift);

    ToolSlot& Slot() { return slot_; }
    RoadsTool& Roads() { return roads_; }
    SubwaysTool& Subways() { return subways_; }
    ZoningTool& Zoning() { return zoning_; }
    PlacementTool& Placement() { return placement_; }
    DemolishTool& Demolish() { return demolish_; }
    ConduitsTool& Conduits() { return conduits_; }
    QueryTextualTool& Textual() { return textual_; }
    QueryReachableTool& PassengerReachable() { return passenger_reachable_; }
    QueryReachableTool& FreightReachable() { return freight_reachable_; }
    QueryPathThruTool& PathThru() { return path_thru_; }
    QueryPathEndTool& PathEnd() { return path_end_; }
    BaseTool& Idle() { return idle_; }

private:
    void Choose(BaseTool* tool, std::int32_t view_index) { slot_.Switch(tool, view_index); }
    void ChooseZoning(std::int32_t zone_kind);
    void ChooseConduits(std::int32_t utility_kind);
    // Takes the current tool's refusal, if it made one, for the game to show.
    void KeepRefusal();

    SimClient* sim_;
    UI2* ui_;
    // In construction order; destroyed in reverse.
    RoadsTool roads_;
    SubwaysTool subways_;
    ZoningTool zoning_;
    PlacementTool placement_;
    DemolishTool demolish_;
    ConduitsTool conduits_;
    QueryTextualTool textual_;
    QueryReachableTool passenger_reachable_;
    QueryReachableTool freight_reachable_;
    QueryPathThruTool path_thru_;
    QueryPathEndTool path_end_;
    BaseTool idle_;
    // Last: built after the tools, destroyed before them.
    ToolSlot slot_;
    bool dragging_ = false;
    std::optional<std::string> refusal_;
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarvane/flat/control.h"
#include "render/draw_queue_renderer.h"
#include "render/font_and_renderer.h"

class UI2;
struct SoundSenderBox;

// The front end's object for the core of one running game: it owns the game's handle and the renderer
// of its world draw queue, keeps the surface-or-underground view, and offers one method per flat
// function. Methods that take a building by name look the name up first: an unknown name prints
// "Lookup of building named '…' failed" and the method returns its fallback without calling the core.
// Texts and lists the core hands out are copied and given back to the core's release functions.
//
// The calls the player tools make are virtual, so the tools can be driven against a recording stand-in
// (see the protected constructor). Main thread only.
class SimClient {
public:
    // Where the game reads its installation and keeps the player's files; each ends with "/".
    struct Dirs {
        std::string base_path;
        std::string pref_dir;
    };

    // Starts the game: single player when the three texts are empty, else joining by address or
    // listing id, or hosting with the JSON configuration (the first non-empty text decides). The
    // installation is the program's directory and the player's files go to PrefDirPath(). The sender
    // box is consumed whatever happens. Throws ClientError("Cannot connect to this server.") when the
    // core cannot start the game (it prints the reason on standard error).
    SimClient(const std::string& join_address, const std::string& join_listing_id,
              const std::string& host_config, FontAndRenderer* context, SoundSenderBox* sound_sender, UI2* ui,
              bool main_menu, bool use_dev_infra);
    // The same with the directories given.
    SimClient(const Dirs& dirs, const std::string& join_address, const std::string& join_listing_id,
              const std::string& host_config, FontAndRenderer* context, SoundSenderBox* sound_sender, UI2* ui,
              bool main_menu, bool use_dev_infra);
    // Drops the renderer, then ends the game (its threads stop; pending saves are written).
    virtual ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    // One frame: steps the game (its end text is thrown as ClientError before anything is drawn), marks
    // the cursor tile while the mouse is over the world, draws the world (or the main menu's backdrop)
    // and executes the world draw queue. `conduit_kind` points to the conduit tool's utility kind while
    // that tool is current, else is null.
    void UpdateAndDraw(UI2* ui, bool mouse_over_world, bool zoning_tool_active,
                       const std::int32_t* conduit_kind, bool main_menu);
    // Why the last save that could not be written failed, once; empty when every save since the last
    // call was written.
    std::optional<std::string> TakeSaveFailure();
    // The name of the last save the player named that was written since the last call, once.
    std::optional<std::string> TakeSavedName();

    // True: the world is seen from above; false: the underground view. Set every frame from the current
    // tool's view layer.
    bool SurfaceView() const { return surface_view_; }
    void SetSurfaceView(bool surface) { surface_view_ = surface; }

    // ---- Buildings by name
    bool HasBuilding(const std::string& name);
    virtual void AutoRotatePlacement(const std::string& name, std::int32_t x, std::int32_t y,
                                     std::uint32_t& rotation);
    virtual void PlaceBuilding(const std::string& name, std::int32_t x, std::int32_t y,
                               std::uint32_t rotation);
    // `color`: alpha in the top byte, red in the low byte. `piece_code`: PackNeighborMask's form, or 0 for
    // the world view's own choice.
    virtual void DrawGhostBuilding(const std::string& name, std::int32_t x, std::int32_t y,
                                   std::uint32_t rotation, bool surface, std::uint32_t color,
                                   std::uint8_t piece_code, std::uint8_t kind);
    virtual void DrawPlacementExtra(const std::string& name, std::int32_t x, std::int32_t y,
                                    std::uint32_t rotation);
    virtual std::int64_t BuildingCost(const std::string& name);
    std::uint8_t ProtoFlag(const std::string& name);
    std::string ProtoInfoText(const std::string& name);

    // ---- Texts and lists
    virtual std::string ConduitProtoName(std::int32_t utility_kind);
    virtual std::string QueryText(std::int32_t x, std::int32_t y);
    // Whether the building covering the tile is the prototype of that file name.
    virtual bool BuildingNamedAt(const std::string& name, std::int32_t x, std::int32_t y);
    std::vector<std::string> ProtoNamesFireSafety();
    std::vector<std::string> ProtoNamesHealthcare();
    std::vector<std::string> ProtoNamesCrimeSafety();
    std::vector<std::string> ProtoNamesEducation();
    std::vector<std::string> ProtoNamesRoadMenu();
    std::vector<std::string> ProtoNamesSubwayMenu();
    std::vector<std::string> ProtoNamesProviding(std::int32_t utility_kind);

    // ---- Tile queries: each subscribes its kind to the tile and answers what arrived for it (zeros
    // until then).
    virtual UtilInfoAnswer QueryUtilInfo(std::int32_t x, std::int32_t y);
    virtual TrafficInfoAnswer QueryTrafficInfo(std::int32_t x, std::int32_t y);
    virtual EconInfoAnswer QueryEconInfo(std::int32_t x, std::int32_t y);
    // The utility network rows of the query panel: filled for the tile, or hidden.
    virtual void UtilNetworkPanelShow(UI2* ui, std::int32_t x, std::int32_t y);
    virtual void UtilNetworkPanelHide(UI2* ui);

    // The zone tool's preview colour (red in the low byte); 0 for tool zone 0 (removal), which has none.
    virtual std::uint32_t ZoneKindFlags(std::int32_t tool_zone);

    // ---- Forwarded as they are
    void ZoomIn();
    void ZoomOut();
    double ZoomScale();
    std::int8_t ZoomLevel();
    void SetZoomLevel(std::int8_t level);
    std::uint8_t RotateViewForward();
    std::uint8_t RotateViewBackward();
    std::uint8_t ViewRotation();
    void SetViewRotation(std::uint8_t rotation);
    void CameraCenter(double* x, double* y);
    void SetCameraCenter(double x, double y);
    virtual void ScreenToTile(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* tile_x,
                              std::int32_t* tile_y);
    virtual void DemolishBuildingAt(std::int32_t x, std::int32_t y);
    virtual void SetZone(std::int32_t x, std::int32_t y, std::int32_t tool_zone);
    virtual void SetOverlay(std::int32_t view_index);
    // 1 to 3 tint that zone kind's tiles over the city; 0 ends the zone view.
    void SetZoneView(std::int32_t zone_kind);
    virtual std::int32_t ViewIndex();
    virtual void DeductCash(std::int64_t amount);
    virtual std::int64_t TreasuryBalance();
    std::int64_t Expenses();
    std::int64_t Revenues();
    virtual void PlaceConduit(std::int32_t utility_kind, std::int32_t x, std::int32_t y);
    virtual bool ConduitAt(std::int32_t utility_kind, std::int32_t x, std::int32_t y);
    virtual void RemoveConduitsAt(std::int32_t x, std::int32_t y);
    virtual bool SubwayAt(std::int32_t x, std::int32_t y);
    virtual void PlaceSubway(std::int32_t x, std::int32_t y);
    virtual void RemoveSubwayAt(std::int32_t x, std::int32_t y);
    void LoadSavefile(UI2* ui, const std::string& path);
    void MarkLoaded();
    void LoadStarterLevel(UI2* ui);
    void SetTimeScale(UI2* ui, std::uint8_t scale);
    std::uint8_t TimeScale();
    void TogglePause(UI2* ui);
    bool IsMultiplayer();
    virtual void SubscribePassengerReachable(std::int32_t x, std::int32_t y);
    virtual void SubscribeFreightReachable(std::int32_t x, std::int32_t y);
    virtual void SubscribePathsThru(std::int32_t x, std::int32_t y);
    virtual void SubscribePathsEnd(std::int32_t x, std::int32_t y);
    virtual void UnsubscribePassengerReachable();
    virtual void UnsubscribeFreightReachable();
    virtual void UnsubscribePathsThru();
    virtual void UnsubscribePathsEnd();
    virtual void SetHoveredTile(std::int32_t x, std::int32_t y);
    virtual void ClearHoveredTile();
    void StartTutorial(UI2* ui);

    GameControl* Handle() const { return handle_; }

protected:
    // A client with no game behind it, for stand-ins that override every call they receive; any call
    // that is not overridden reaches a null handle.
    SimClient() = default;

private:
    // The prototype index of `name`, or -1 after the lookup-failure line. A game's prototypes never
    // change, so the last name found is remembered: tools ask for one name per tile of a preview.
    std::int64_t ProtoIndex(const std::string& name);

    GameControl* handle_ = nullptr;
    std::unique_ptr<DrawQueueRenderer> renderer_;
    FontAndRenderer* context_ = nullptr;
    bool surface_view_ = true;
    std::string cached_name_;
    std::int64_t cached_index_ = -1;
};

// A network piece's code for DrawGhostBuilding: the four neighbour flags toward y − 1,
// y + 1, x − 1 and x + 1, in bits 3 to 0, and 0x10 marking them as given.
std::uint8_t PackNeighborMask(bool toward_y_minus, bool toward_y_plus, bool toward_x_minus,
                              bool toward_x_plus);

// The most recent save of the player's directory: false (and `out` untouched) when there is none.
bool MostRecentSavePath(std::string* out);

// Copies every text of a list the core handed out, then releases the list and each copy's source.
std::vector<std::string> StringListToVector(StringList* list);

// The query panel's fill-level ramp: green, yellow, red (alpha 255, red in the low byte).
std::uint32_t ColorRampFromByte(std::uint8_t step);
// NaN gives green.
std::uint32_t ColorRampFromFraction(float fraction);

/*
 * Implements SimClient over the core's flat control functions. Construction resolves the two
 * directories, creates the core game and builds a renderer over its draw context; a guard drops
 * the sound sender box once control_new has run, or earlier if resolving the directories throws.
 * Each frame UpdateAndDraw steps the core, throws its end text, updates the cursor tile, draws and
 * runs the draw queue. Building calls by name go through ProtoIndex, whose one-entry cache
 * HasBuilding also reads. Texts and lists from the core are copied by TakeText and
 * StringListToVector and released with the matching free function.
 */
#include "sim_client.h"

#include <cstdio>

#include <SDL.h>

#include "audio/sound_queue.h"
#include "quarvane/flat/color_ramps.h"
#include "quarvane/flat/saves.h"
#include "quarvane/flat/ui.h"
#include "shell/menu_commands.h"
#include "shell/sdl_dirs.h"
#include "ui/ui2.h"

namespace {

// Copies a text the core handed out and gives it back to `release`.
template <typename Release>
std::string TakeText(char* text, Release release) {
    // A null text gives an empty string and releases nothing, so a core result can be passed
    // straight in.
    std::string out = text != nullptr ? text : "";
    if (text != nullptr) release(text);
    return out;
}

// BasePath is asked before PrefDirPath, since a braced list evaluates left to right; either may
// throw the SDL failure text.
SimClient::Dirs ProgramDirs() {
    return {BasePath(), PrefDirPath()};
}

// Drops the sender box however the construction ends.
struct SenderBoxGuard {
    // Set to null where the box must outlive the guard.
    SoundSenderBox* box;
    ~SenderBoxGuard() { drop_sound_sender_box(box); }
};

} // namespace

SimClient::SimClient(const std::string& join_address, const std::string& join_listing_id,
                     const std::string& host_config, FontAndRenderer* context, SoundSenderBox* sound_sender,
                     UI2* ui, bool main_menu, bool use_dev_infra)
    : SimClient(
          [&] {
              // If ProgramDirs throws, this guard drops the box, because the delegated constructor
              // that would consume it never runs.
              SenderBoxGuard guard{sound_sender};
              Dirs dirs = ProgramDirs();
              // On success the guard lets go, so the box reaches the delegated constructor, which
              // drops it itself.
              guard.box = nullptr; // handed on below
              return dirs;
          }(),
          join_address, join_listing_id, host_config, context, sound_sender, ui, main_menu, use_dev_infra) {}

SimClient::SimClient(const Dirs& dirs, const std::string& join_address, const std::string& join_listing_id,
                     const std::string& host_config, FontAndRenderer* context, SoundSenderBox* sound_sender,
                     UI2* ui, bool main_menu, bool use_dev_infra)
    : context_(context) {
    {
        // The guard drops the box when this block ends, after control_new has taken its sender,
        // whether or not a game was made; a null box gives the core a null sender.
        SenderBoxGuard guard{sound_sender};
        handle_ =
            control_new(dirs.base_path.c_str(), dirs.pref_dir.c_str(),
                        sound_sender != nullptr ? sound_sender->sender : nullptr, ui->State(), main_menu,
                        join_address.c_str(), join_listing_id.c_str(), host_config.c_str(), use_dev_infra);
    }
    // The box is already dropped here, and a constructor that throws never runs ~SimClient, so
    // nothing else needs undoing.
    if (handle_ == nullptr) throw ClientError{"Cannot connect to this server."};
    // Built only once the game exists, from the draw context the core gives for it.
    renderer_ = std::make_unique<DrawQueueRenderer>(context_, control_draw_context(handle_), true, 1.0f);
}

SimClient::~SimClient() {
    renderer_.reset();
    if (handle_ != nullptr) control_free(handle_);
}

void SimClient::UpdateAndDraw(UI2* ui, bool mouse_over_world, bool zoning_tool_active,
                              const std::int32_t* conduit_kind, bool main_menu) {
    // A non-null text means the game ended: it is copied, released and thrown before any cursor or
    // drawing work.
    if (char* text = control_step(handle_, ui->State()))
        throw ClientError{TakeText(text, control_free_c_string)};
    if (mouse_over_world) {
        int x = 0, y = 0;
        // The core is given SDL's mouse position in window coordinates, not a tile.
        SDL_GetMouseState(&x, &y);
        control_set_cursor_tile(handle_, x, y);
    } else {
        // Cleared, rather than left at the last position, whenever the mouse is off the world.
        control_clear_cursor_tile(handle_);
    }
    int width = 0, height = 0;
    // Renderer output size is in pixels and can differ from the window size on high-DPI displays.
    SDL_GetRendererOutputSize(context_->renderer, &width, &height);
    // The main menu draws only the backdrop world; the surface view and tool arguments are not
    // passed.
    if (main_menu) {
        control_draw_menu_world(handle_, width, height);
    } else {
        // surface_view_, set by the tools each frame, picks drawing from above or underground.
        control_update_and_draw(handle_, width, height, surface_view_, zoning_tool_active, conduit_kind);
    }
    // Executes the queue the core filled during this frame.
    renderer_->Run();
}

// A null text from the core means nothing to report; otherwise the text is copied and released.
std::optional<std::string> SimClient::TakeSaveFailure() {
    char* text = control_take_save_failure(handle_);
    if (text == nullptr) return std::nullopt;
    return TakeText(text, control_free_c_string);
}

std::optional<std::string> SimClient::TakeSavedName() {
    char* text = control_take_saved_name(handle_);
    if (text == nullptr) return std::nullopt;
    return TakeText(text, control_free_c_string);
}

std::int64_t SimClient::ProtoIndex(const std::string& name) {
    // Only a found name is cached, so a cached_index_ of -1 marks an empty cache and a failing
    // name is looked up, and printed, on every call.
    if (cached_index_ >= 0 && name == cached_name_) return cached_index_;
    const std::int64_t index = control_proto_index(handle_, name.c_str());
    if (index < 0) {
        // Flushed at once so the line appears even if the program stops right after.
        std::printf("Lookup of building named '%s' failed\n", name.c_str());
        std::fflush(stdout);
        return -1;
    }
    // One entry only: asking for "Road" and then "Park" replaces Road, so alternating names miss
    // every time.
    cached_name_ = name;
    cached_index_ = index;
    return index;
}

// A cache hit answers without the core; a miss asks the core directly and, unlike ProtoIndex,
// neither prints nor caches.
bool SimClient::HasBuilding(const std::string& name) {
    if (cached_index_ >= 0 && name == cached_name_) return true;
    return control_proto_index(handle_, name.c_str()) >= 0;
}

// The core may change `rotation` in place; for an unknown name it stays as given.
void SimClient::AutoRotatePlacement(const std::string& name, std::int32_t x, std::int32_t y,
                                    std::uint32_t& rotation) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return;
    // The index is known to be non-negative here, so the unsigned cast keeps its value.
    control_auto_rotate_placement(handle_, static_cast<std::uint64_t>(index), x, y, &rotation);
}

void SimClient::PlaceBuilding(const std::string& name, std::int32_t x, std::int32_t y,
                              std::uint32_t rotation) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return;
    // The core takes the rotation as one byte, so only its low 8 bits pass: 257 arrives as 1.
    control_place_building(handle_, static_cast<std::uint64_t>(index), x, y,
                           static_cast<std::uint8_t>(rotation));
}

void SimClient::DrawGhostBuilding(const std::string& name, std::int32_t x, std::int32_t y,
                                  std::uint32_t rotation, bool surface, std::uint32_t color,
                                  std::uint8_t piece_code, std::uint8_t kind) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return;
    // The core reads the colour through a pointer to this local copy; `surface` travels as 1 or 0.
    control_draw_ghost_building(handle_, static_cast<std::uint64_t>(index), x, y,
                                static_cast<std::uint8_t>(rotation), surface ? 1 : 0, &color, piece_code,
                                kind);
}

void SimClient::DrawPlacementExtra(const std::string& name, std::int32_t x, std::int32_t y,
                                   std::uint32_t rotation) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return;
    control_draw_placement_extra(handle_, static_cast<std::uint64_t>(index), x, y,
                                 static_cast<std::uint8_t>(rotation));
}

// An unknown name reports a cost of 0.
std::int64_t SimClient::BuildingCost(const std::string& name) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return 0;
    return static_cast<std::int64_t>(control_proto_cost(handle_, static_cast<std::uint64_t>(index)));
}

std::uint8_t SimClient::ProtoFlag(const std::string& name) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return 0;
    return control_proto_flag(handle_, static_cast<std::uint64_t>(index));
}

// This text goes back through proto_query_free_c_string, not control_free_c_string.
std::string SimClient::ProtoInfoText(const std::string& name) {
    const std::int64_t index = ProtoIndex(name);
    if (index < 0) return "";
    return TakeText(control_proto_info_text(handle_, static_cast<std::uint64_t>(index)),
                    proto_query_free_c_string);
}

// The core call takes no game handle, only the utility kind narrowed to one byte.
std::string SimClient::ConduitProtoName(std::int32_t utility_kind) {
    return TakeText(control_conduit_proto_name(static_cast<std::uint8_t>(utility_kind)),
                    control_free_c_string);
}

std::string SimClient::QueryText(std::int32_t x, std::int32_t y) {
    return TakeText(control_query_text(handle_, x, y), control_free_c_string);
}

bool SimClient::BuildingNamedAt(const std::string& name, std::int32_t x, std::int32_t y) {
    return control_building_named_at(handle_, x, y, name.c_str());
}

std::vector<std::string> SimClient::ProtoNamesFireSafety() {
    return StringListToVector(control_proto_names_fire_safety(handle_));
}

std::vector<std::string> SimClient::ProtoNamesHealthcare() {
    return StringListToVector(control_proto_names_healthcare(handle_));
}

std::vector<std::string> SimClient::ProtoNamesCrimeSafety() {
    return StringListToVector(control_proto_names_crime_safety(handle_));
}

std::vector<std::string> SimClient::ProtoNamesEducation() {
    return StringListToVector(control_proto_names_education(handle_));
}

std::vector<std::string> SimClient::ProtoNamesRoadMenu() {
    return StringListToVector(control_proto_names_road_menu(handle_));
}

std::vector<std::string> SimClient::ProtoNamesSubwayMenu() {
    return StringListToVector(control_proto_names_subway_menu(handle_));
}

// The utility kind narrows to one byte before the core sees it.
std::vector<std::string> SimClient::ProtoNamesProviding(std::int32_t utility_kind) {
    return StringListToVector(
        control_proto_names_providing(handle_, static_cast<std::uint8_t>(utility_kind)));
}

UtilInfoAnswer SimClient::QueryUtilInfo(std::int32_t x, std::int32_t y) {
    return control_query_util_info(handle_, x, y);
}

TrafficInfoAnswer SimClient::QueryTrafficInfo(std::int32_t x, std::int32_t y) {
    return control_query_traffic_info(handle_, x, y);
}

EconInfoAnswer SimClient::QueryEconInfo(std::int32_t x, std::int32_t y) {
    return control_query_econ_info(handle_, x, y);
}

void SimClient::UtilNetworkPanelShow(UI2* ui, std::int32_t x, std::int32_t y) {
    util_network_panel_show(ui->State(), handle_, x, y);
}

void SimClient::UtilNetworkPanelHide(UI2* ui) {
    util_network_panel_hide(ui->State());
}

std::uint32_t SimClient::ZoneKindFlags(std::int32_t tool_zone) {
    // The core writes nothing for removal: the four bytes start at 0, so removal reads as 0.
    std::uint8_t rgba[4] = {0, 0, 0, 0};
    control_zone_color(static_cast<std::uint8_t>(tool_zone), rgba);
    // The bytes pack with the first in the low byte: rgba {255, 128, 0, 255} gives 0xFF0080FF.
    return std::uint32_t{rgba[0]} | std::uint32_t{rgba[1]} << 8 | std::uint32_t{rgba[2]} << 16 |
           std::uint32_t{rgba[3]} << 24;
}

void SimClient::ZoomIn() {
    control_zoom_in(handle_);
}

void SimClient::ZoomOut() {
    control_zoom_out(handle_);
}

double SimClient::ZoomScale() {
    return control_zoom_scale(handle_);
}

std::int8_t SimClient::ZoomLevel() {
    return control_zoom_level(handle_);
}

void SimClient::SetZoomLevel(std::int8_t level) {
    control_set_zoom_level(handle_, level);
}

std::uint8_t SimClient::RotateViewForward() {
    return control_rotate_view_forward(handle_);
}

std::uint8_t SimClient::RotateViewBackward() {
    return control_rotate_view_backward(handle_);
}

std::uint8_t SimClient::ViewRotation() {
    return control_view_rotation(handle_);
}

void SimClient::SetViewRotation(std::uint8_t rotation) {
    control_set_view_rotation(handle_, rotation);
}

void SimClient::CameraCenter(double* x, double* y) {
    control_camera_center(handle_, x, y);
}

void SimClient::SetCameraCenter(double x, double y) {
    control_set_camera_center(handle_, x, y);
}

void SimClient::ScreenToTile(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* tile_x,
                             std::int32_t* tile_y) {
    control_screen_to_tile(handle_, screen_x, screen_y, tile_x, tile_y);
}

void SimClient::DemolishBuildingAt(std::int32_t x, std::int32_t y) {
    control_demolish_building_at(handle_, x, y);
}

// The tool zone narrows to one byte, as in ZoneKindFlags.
void SimClient::SetZone(std::int32_t x, std::int32_t y, std::int32_t tool_zone) {
    control_set_zone(handle_, x, y, static_cast<std::uint8_t>(tool_zone));
}

void SimClient::SetZoneView(std::int32_t zone_kind) {
    control_set_zone_view(handle_, zone_kind);
}

void SimClient::SetOverlay(std::int32_t view_index) {
    control_set_overlay(handle_, view_index);
}

std::int32_t SimClient::ViewIndex() {
    return control_view_index(handle_);
}

void SimClient::DeductCash(std::int64_t amount) {
    control_deduct_cash(handle_, amount);
}

std::int64_t SimClient::TreasuryBalance() {
    return control_treasury_balance(handle_);
}

std::int64_t SimClient::Expenses() {
    return control_expenses(handle_);
}

std::int64_t SimClient::Revenues() {
    return control_revenues(handle_);
}

void SimClient::PlaceConduit(std::int32_t utility_kind, std::int32_t x, std::int32_t y) {
    control_place_conduit(handle_, static_cast<std::uint8_t>(utility_kind), x, y);
}

bool SimClient::ConduitAt(std::int32_t utility_kind, std::int32_t x, std::int32_t y) {
    return control_conduit_at(handle_, static_cast<std::uint8_t>(utility_kind), x, y);
}

void SimClient::RemoveConduitsAt(std::int32_t x, std::int32_t y) {
    control_remove_conduits_at(handle_, x, y);
}

bool SimClient::SubwayAt(std::int32_t x, std::int32_t y) {
    return control_subway_at(handle_, x, y);
}

void SimClient::PlaceSubway(std::int32_t x, std::int32_t y) {
    control_place_subway(handle_, x, y);
}

void SimClient::RemoveSubwayAt(std::int32_t x, std::int32_t y) {
    control_remove_subway_at(handle_, x, y);
}

void SimClient::LoadSavefile(UI2* ui, const std::string& path) {
    control_load_savefile(handle_, ui->State(), path.c_str());
}

void SimClient::MarkLoaded() {
    control_mark_loaded(handle_);
}

void SimClient::LoadStarterLevel(UI2* ui) {
    control_load_starter_level(handle_, ui->State());
}

void SimClient::SetTimeScale(UI2* ui, std::uint8_t scale) {
    control_set_time_scale(handle_, ui->State(), scale);
}

std::uint8_t SimClient::TimeScale() {
    return control_time_scale(handle_);
}

void SimClient::TogglePause(UI2* ui) {
    control_toggle_pause(handle_, ui->State());
}

bool SimClient::IsMultiplayer() {
    return control_is_multiplayer(handle_);
}

void SimClient::SubscribePassengerReachable(std::int32_t x, std::int32_t y) {
    control_subscribe_passenger_reachable(handle_, x, y);
}

void SimClient::SubscribeFreightReachable(std::int32_t x, std::int32_t y) {
    control_subscribe_freight_reachable(handle_, x, y);
}

void SimClient::SubscribePathsThru(std::int32_t x, std::int32_t y) {
    control_subscribe_paths_thru(handle_, x, y);
}

void SimClient::SubscribePathsEnd(std::int32_t x, std::int32_t y) {
    control_subscribe_paths_end(handle_, x, y);
}

void SimClient::UnsubscribePassengerReachable() {
    control_unsubscribe_passenger_reachable(handle_);
}

void SimClient::UnsubscribeFreightReachable() {
    control_unsubscribe_freight_reachable(handle_);
}

void SimClient::UnsubscribePathsThru() {
    control_unsubscribe_paths_thru(handle_);
}

void SimClient::UnsubscribePathsEnd() {
    control_unsubscribe_paths_end(handle_);
}

void SimClient::SetHoveredTile(std::int32_t x, std::int32_t y) {
    control_set_hovered_tile(handle_, x, y);
}

void SimClient::ClearHoveredTile() {
    control_clear_hovered_tile(handle_);
}

void SimClient::StartTutorial(UI2* ui) {
    control_start_tutorial(handle_, ui->State());
}

// Only x + 1 and y − 1 set gives 1 | 8 | 0x10 = 0x19; with none set the code is 0x10, never the 0
// that leaves the choice to the world view.
std::uint8_t PackNeighborMask(bool toward_y_minus, bool toward_y_plus, bool toward_x_minus,
                              bool toward_x_plus) {
    return static_cast<std::uint8_t>(int{toward_x_plus} | int{toward_x_minus} << 1 | int{toward_y_plus} << 2 |
                                     int{toward_y_minus} << 3 | 0x10);
}

// The path is copied and released with the pickers' free function; `out` is written only when a
// save exists.
bool MostRecentSavePath(std::string* out) {
    char* path = most_recent_save_path(PrefDirPath().c_str());
    if (path == nullptr) return false;
    *out = TakeText(path, pickers_free_c_string);
    return true;
}

// The count is read once and space reserved for it; an empty list is still freed and yields an
// empty vector.
std::vector<std::string> StringListToVector(StringList* list) {
    std::vector<std::string> out;
    const std::size_t count = string_list_count(list);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A null item becomes an empty string rather than being skipped, so the vector keeps the
        // list's count.
        out.push_back(TakeText(string_list_get(list, i), proto_query_free_c_string));
    }
    string_list_free(list);
    return out;
}

std::uint32_t ColorRampFromByte(std::uint8_t step) {
    // Zeroed first, so a colour the core leaves unwritten reads as 0.
    std::uint32_t color = 0;
    color_ramp_from_byte(step, &color);
    return color;
}

std::uint32_t ColorRampFromFraction(float fraction) {
    std::uint32_t color = 0;
    color_ramp_from_fraction(fraction, &color);
    return color;
}

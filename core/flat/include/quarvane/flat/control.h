#ifndef QUARVANE_FLAT_CONTROL_H
#define QUARVANE_FLAT_CONTROL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quarvane/flat/audio.h"
#include "quarvane/flat/draw_queue.h"
#include "quarvane/flat/saves.h"
#include "quarvane/flat/string_list.h"
#include "quarvane/flat/ui.h"

/* The functions of this header never throw; C++ callers see them as noexcept. */
#ifdef __cplusplus
#define QUARVANE_NOEXCEPT noexcept
#else
#define QUARVANE_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One running game: the world, its simulation or server connection, the camera, the clock and the
   world's draw queue. Every function runs on the main thread, never throws, and takes a handle from
   control_new (never null). Texts passed in are NUL-terminated UTF-8, copied at once (invalid bytes
   become U+FFFD); texts handed out are released with the free function named beside them.

   Tiles are (x, y) pairs of int32; screen positions are pixels; rotations are 0 to 3; utility kinds
   are 0 water, 1 sewer, 2 power. A prototype index comes from control_proto_index; an index outside
   the prototype table stops the program. -1 means unknown: control_proto_index of an unknown name,
   control_revenues before the first load has finished. */
typedef struct GameControl GameControl;

/* ---- Records returned by value ---- */

/* What a building on the tile provides and consumes, per utility; each number is the low 32 bits of
   the simulation's 64-bit figure. A utility without an entry, or no answer yet, gives zeros. */
typedef struct UtilInfoAnswer {
    int32_t water_provider_used_capacity;
    int32_t water_provider_total_capacity;
    int32_t sewer_provider_used_capacity;
    int32_t sewer_provider_total_capacity;
    int32_t power_provider_used_capacity;
    int32_t power_provider_total_capacity;
    int32_t water_consumer_requirement;
    int32_t water_consumer_receiving;
    int32_t sewer_consumer_requirement;
    int32_t sewer_consumer_receiving;
    int32_t power_consumer_requirement;
    int32_t power_consumer_receiving;
} UtilInfoAnswer;

/* The tile's traffic; all zeros before an answer arrives. */
typedef struct TrafficInfoAnswer {
    float road_usage_percent;
    uint32_t bus_usage;
    uint32_t bus_max;
    uint32_t truck_usage;
    uint32_t truck_max;
    uint32_t car_usage;
    uint32_t car_max;
    uint32_t foot_traffic;
    uint32_t pushcart_traffic;
} TrafficInfoAnswer;

/* One market of one list of the economy answer: (amount, cap, met); zeros when the market is not in
   the list. */
typedef struct MarketFigures {
    uint64_t amount;
    uint64_t cap;
    uint8_t met; /* 0 or 1 */
} MarketFigures;

/* The tile's economy: for each of the markets "workforce", "shopping", "production" and
   "raw-materials", its demand entry and then its supply entry, then the tax; all zeros before an
   answer arrives. */
typedef struct EconInfoAnswer {
    MarketFigures workforce_demand;
    MarketFigures workforce_supply;
    MarketFigures shopping_demand;
    MarketFigures shopping_supply;
    MarketFigures production_demand;
    MarketFigures production_supply;
    MarketFigures raw_materials_demand;
    MarketFigures raw_materials_supply;
    uint64_t tax;
} EconInfoAnswer;

/* ---- Life of a game ---- */

/* Once, first thing in the program: freed memory is kept for the program's reuse instead of being
   handed back to the system at once (see core/base/heap_settings.h). */
void control_keep_freed_heap_for_reuse(void) QUARVANE_NOEXCEPT;

/* Starts a game. `sound_sender` is the front end's sender of the sound-name queue: the game keeps a
   clone of it, and the caller still owns (and frees) its own. The first non-empty text of
   `join_address`, `join_listing_id` and `host_config_json` selects the mode; all empty is single
   player. On failure prints "SimControl::new FAILED: " with the reason on standard error, leaves
   nothing running and returns null. */
GameControl* control_new(const char* base_path, const char* pref_dir, const SoundSender* sound_sender,
                         UiState* ui, bool main_menu_mode, const char* join_address,
                         const char* join_listing_id, const char* host_config_json,
                         bool use_dev_infra) QUARVANE_NOEXCEPT;

/* Ends the game: stops its threads and returns once every save requested earlier is written. */
void control_free(GameControl* control) QUARVANE_NOEXCEPT;

/* One frame's step. Null while the game runs; otherwise a new copy of the text telling why the game
   ended (release with control_free_c_string). Once a text was handed out every later step hands out
   the same text. */
char* control_step(GameControl* control, UiState* ui) QUARVANE_NOEXCEPT;

/* Null, or a new copy of the text telling why the last save the save writer could not write since the
   previous call failed (release with control_free_c_string). The game goes on; the previous file under
   that name and the most recent save's record are left as they were. */
char* control_take_save_failure(GameControl* control) QUARVANE_NOEXCEPT;
/* The name of the last save the player named (the save picker's) that was written since the previous
   call, or null (release with control_free_c_string). */
char* control_take_saved_name(GameControl* control) QUARVANE_NOEXCEPT;

/* The frame's world drawing into the world draw queue. `conduit_kind` points to the conduit tool's
   utility kind, or is null when that tool is not current. */
void control_update_and_draw(GameControl* control, int32_t width, int32_t height, bool surface_view,
                             bool zoning_tool_active, const int32_t* conduit_kind) QUARVANE_NOEXCEPT;

/* The world drawn behind the main menu. */
void control_draw_menu_world(GameControl* control, int32_t width, int32_t height) QUARVANE_NOEXCEPT;

/* The game's world draw queue; valid until control_free. */
DrawQueue* control_draw_context(GameControl* control) QUARVANE_NOEXCEPT;

/* Releases a text from control_step, control_take_save_failure, control_query_text or
   control_conduit_proto_name; null is ignored. */
void control_free_c_string(char* text) QUARVANE_NOEXCEPT;

/* ---- World choice (exactly one, right after creation) ---- */

/* A failure becomes the game's end text ("Failed to load starter level: ..." or "Failed to load from
   savefile: ..."), handed out by the next control_step. */
void control_load_starter_level(GameControl* control, UiState* ui) QUARVANE_NOEXCEPT;
void control_load_savefile(GameControl* control, UiState* ui, const char* path) QUARVANE_NOEXCEPT;
/* A fresh, empty world: nothing to wait for. */
void control_mark_loaded(GameControl* control) QUARVANE_NOEXCEPT;

/* ---- Camera, view and tiles ---- */

void control_camera_center(const GameControl* control, double* x, double* y) QUARVANE_NOEXCEPT;
/* A coordinate that is not finite leaves the centre unchanged. */
void control_set_camera_center(GameControl* control, double x, double y) QUARVANE_NOEXCEPT;
uint8_t control_view_rotation(const GameControl* control) QUARVANE_NOEXCEPT;
/* The rotation is kept modulo 4. */
void control_set_view_rotation(GameControl* control, uint8_t rotation) QUARVANE_NOEXCEPT;
/* The new rotation: (rotation + 1) mod 4, (rotation + 3) mod 4. */
uint8_t control_rotate_view_forward(GameControl* control) QUARVANE_NOEXCEPT;
uint8_t control_rotate_view_backward(GameControl* control) QUARVANE_NOEXCEPT;
void control_screen_to_tile(const GameControl* control, int32_t screen_x, int32_t screen_y, int32_t* tile_x,
                            int32_t* tile_y) QUARVANE_NOEXCEPT;
/* A tile's size in pixels at scale 1: 256 and 256 / sqrt(2). */
double tile_pixel_width(void) QUARVANE_NOEXCEPT;
double tile_pixel_height(void) QUARVANE_NOEXCEPT;

/* ---- Zoom: levels -2 to 6, scale 1.7^-level ---- */

int8_t control_zoom_level(const GameControl* control) QUARVANE_NOEXCEPT;
/* One level down (in) or up (out) unless already at the limit. */
void control_zoom_in(GameControl* control) QUARVANE_NOEXCEPT;
void control_zoom_out(GameControl* control) QUARVANE_NOEXCEPT;
double control_zoom_scale(const GameControl* control) QUARVANE_NOEXCEPT;
/* Clamped to the limits. */
void control_set_zoom_level(GameControl* control, int8_t level) QUARVANE_NOEXCEPT;

/* ---- Mouse ---- */

/* The mouse is over the world at this window position; the world drawing marks the tile under it. */
void control_set_cursor_tile(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_clear_cursor_tile(GameControl* control) QUARVANE_NOEXCEPT;
/* The tile a query tool hovers; the world drawing shows paths at it. */
void control_set_hovered_tile(GameControl* control, int32_t tile_x, int32_t tile_y) QUARVANE_NOEXCEPT;
void control_clear_hovered_tile(GameControl* control) QUARVANE_NOEXCEPT;

/* ---- Time ---- */

uint8_t control_time_scale(const GameControl* control) QUARVANE_NOEXCEPT;
void control_set_time_scale(GameControl* control, UiState* ui, uint8_t scale) QUARVANE_NOEXCEPT;
/* Pauses, or resumes at the last non-zero scale. */
void control_toggle_pause(GameControl* control, UiState* ui) QUARVANE_NOEXCEPT;
/* True when hosting or joined. */
bool control_is_multiplayer(const GameControl* control) QUARVANE_NOEXCEPT;

/* ---- Overlay: view index 0 is none, 1 to 10 the overlays ---- */

void control_set_overlay(GameControl* control, int32_t view_index) QUARVANE_NOEXCEPT;
int32_t control_view_index(const GameControl* control) QUARVANE_NOEXCEPT;
/* The zone view: 1 residential, 2 commercial, 3 industrial tints that kind's tiles over the city, as
   while zoning; 0, or any other value, ends it. The overlay stays as it is. */
void control_set_zone_view(GameControl* control, int32_t zone_kind) QUARVANE_NOEXCEPT;

/* ---- Edits (applied at once and sent on) ---- */

/* The cost is not charged here: the placing tool calls control_deduct_cash first. */
void control_place_building(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                            uint8_t rotation) QUARVANE_NOEXCEPT;
void control_deduct_cash(GameControl* control, int64_t amount) QUARVANE_NOEXCEPT;
void control_demolish_building_at(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
/* Tool zone 0 removes the tile's zone; 1 residential, 2 commercial, 3 industrial. */
void control_set_zone(GameControl* control, int32_t x, int32_t y, uint8_t tool_zone) QUARVANE_NOEXCEPT;
void control_place_conduit(GameControl* control, uint8_t utility_kind, int32_t x,
                           int32_t y) QUARVANE_NOEXCEPT;
/* Removes the water, then the sewer, then the power conduit of the tile. */
void control_remove_conduits_at(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_place_subway(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_remove_subway_at(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;

/* ---- Previews and presence ---- */

/* May rewrite *rotation (its low byte is the current rotation) for buildings that face a road. */
void control_auto_rotate_placement(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                   uint32_t* rotation) QUARVANE_NOEXCEPT;
/* Queues one building sprite for the next frame. `piece_code`: bit 0x10 set means bits 3, 2, 1, 0
   are the four neighbour flags of a network piece; otherwise the piece is chosen by the world view.
   `surface` 1 draws the above-ground layers, 0 the underground one; `kind` 0 a building. */
void control_draw_ghost_building(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                 uint8_t rotation, uint8_t surface, const uint32_t* color, uint8_t piece_code,
                                 uint8_t kind) QUARVANE_NOEXCEPT;
/* Queues the footprint outline of a placement for the next frame. */
void control_draw_placement_extra(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                  uint8_t rotation) QUARVANE_NOEXCEPT;
bool control_conduit_at(const GameControl* control, uint8_t utility_kind, int32_t x,
                        int32_t y) QUARVANE_NOEXCEPT;
bool control_subway_at(const GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
/* Writes r, g, b, a of a tool zone's preview colour into rgba[0..3]; tool zone 0 writes nothing. */
void control_zone_color(uint8_t tool_zone, uint8_t* rgba) QUARVANE_NOEXCEPT;

/* ---- Queries and subscriptions ---- */

void control_subscribe_passenger_reachable(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_subscribe_freight_reachable(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_subscribe_paths_thru(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_subscribe_paths_end(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void control_unsubscribe_passenger_reachable(GameControl* control) QUARVANE_NOEXCEPT;
void control_unsubscribe_freight_reachable(GameControl* control) QUARVANE_NOEXCEPT;
void control_unsubscribe_paths_thru(GameControl* control) QUARVANE_NOEXCEPT;
void control_unsubscribe_paths_end(GameControl* control) QUARVANE_NOEXCEPT;
/* Subscribes to the tile (nothing is sent while already subscribed to it) and answers what arrived
   for it so far; call every frame for the hovered tile. */
UtilInfoAnswer control_query_util_info(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
TrafficInfoAnswer control_query_traffic_info(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
EconInfoAnswer control_query_econ_info(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
/* The friendly name of the building on the tile, else of the terrain decoration drawn there
   (release with control_free_c_string). */
char* control_query_text(GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
/* Whether the building covering the tile is the prototype of that file name; a tool tells its own
   buildings by this rather than by the name a player reads. */
bool control_building_named_at(GameControl* control, int32_t x, int32_t y,
                               const char* name) QUARVANE_NOEXCEPT;

/* The three utility network rows of the query panel for a tile, and hiding them. */
void util_network_panel_show(UiState* ui, GameControl* control, int32_t x, int32_t y) QUARVANE_NOEXCEPT;
void util_network_panel_hide(UiState* ui) QUARVANE_NOEXCEPT;

/* ---- Prototypes ---- */

/* The index of the prototype named by its path below the prototype directory (case-sensitive), or
   -1 after printing "Can't find proto \"<name>\"". */
int64_t control_proto_index(const GameControl* control, const char* name) QUARVANE_NOEXCEPT;
uint64_t control_proto_cost(const GameControl* control, uint64_t proto_index) QUARVANE_NOEXCEPT;
/* The rotation whose sprite is the building's button image. */
uint8_t control_proto_flag(const GameControl* control, uint64_t proto_index) QUARVANE_NOEXCEPT;
/* "<friendly name>[, $<cost> now][, $<expense>/mo]"; release with proto_query_free_c_string. */
char* control_proto_info_text(const GameControl* control, uint64_t proto_index) QUARVANE_NOEXCEPT;
/* The conduit prototype's name of a utility kind (0 to 2); release with control_free_c_string. */
char* control_conduit_proto_name(uint8_t utility_kind) QUARVANE_NOEXCEPT;

/* Name lists for the build menus, sorted by their key (stable); never null, release with
   string_list_free. */
StringList* control_proto_names_fire_safety(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_healthcare(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_crime_safety(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_education(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_road_menu(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_subway_menu(const GameControl* control) QUARVANE_NOEXCEPT;
StringList* control_proto_names_providing(const GameControl* control, uint8_t utility_kind) QUARVANE_NOEXCEPT;

/* A new copy of the list's entry at `position` (below string_list_count); release with
   proto_query_free_c_string. */
char* string_list_get(const StringList* list, size_t position) QUARVANE_NOEXCEPT;

/* ---- Money ---- */

int64_t control_treasury_balance(const GameControl* control) QUARVANE_NOEXCEPT;
int64_t control_expenses(const GameControl* control) QUARVANE_NOEXCEPT;
/* -1 until the first load has finished. */
int64_t control_revenues(const GameControl* control) QUARVANE_NOEXCEPT;

/* ---- Other ---- */

void control_start_tutorial(GameControl* control, UiState* ui) QUARVANE_NOEXCEPT;
/* Whether the development UI tree exists beside `base_path` ("/../../../game/ui2/" inside a bundle,
   else "/../game/ui2/"); prints the path it checks. */
bool dev_ui_tree_present(const char* base_path, bool in_bundle) QUARVANE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

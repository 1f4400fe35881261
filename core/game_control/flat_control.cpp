// The flat interface of one running game: life, world choice, camera, time, overlay, edits, queries
// and money.
#include "quarvane/flat/control.h"

#include "core/base/log_line.h"
#include "core/base/string_list.h"
#include "core/base/utf8.h"
#include "core/game_control/flat_guard.h"
#include "core/game_control/flat_handle.h"
#include "core/game_control/query_answers.h"
#include "core/game_control/zone_tool.h"
#include "core/world_view/overlay_kind.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace gc = quarvane::game_control;
using gc::flat_guard;
using gc::from_flat;
using gc::ui_of;
using quarvane::utf8_lossy;

// An empty text is absent.
std::optional<std::string> optional_text(const char* text) {
    // Both a null pointer and empty text count as absent, so start_mode_of only sees join
    // addresses, listing ids or host configs that have at least one byte; any other text goes
    // through utf8_lossy.
    if (text == nullptr || *text == '\0') return std::nullopt;
    return utf8_lossy(text);
}

// Unlike optional_text, a null pointer here becomes an empty string rather than absent, which
// suits the two paths that control_new always needs.
std::string text_of(const char* text) {
    return text != nullptr ? utf8_lossy(text) : std::string();
}

} // namespace

extern "C" {

// ---- Life of a game

GameControl* control_new(const char* base_path, const char* pref_dir, const SoundSender* sound_sender,
                         UiState* ui, bool main_menu_mode, const char* join_address,
                         const char* join_listing_id, const char* host_config_json,
                         bool use_dev_infra) noexcept {
    // Any broken invariant or failed allocation during start stops the program through flat_guard;
    // an ordinary start failure prints its text and returns null instead.
    return flat_guard([&]() -> GameControl* {
        gc::StartOptions options;
        options.base_path = text_of(base_path);
        options.pref_dir = text_of(pref_dir);
        // Precedence runs join address, then listing id, then host config: given both a join
        // address and a host config, the game joins by address, and with all three absent it is
        // single player.
        options.mode = gc::start_mode_of(optional_text(join_address), optional_text(join_listing_id),
                                         optional_text(host_config_json));
        // The caller keeps its own sender; the game holds a clone for its whole life.
        std::shared_ptr<SoundSender> clone(sound_sender_clone(sound_sender), sound_sender_free);
        // The lambda captures the shared pointer by value, so the clone lives as long as any copy
        // of play_sound, and sound_sender_free runs when the last copy goes.
        options.play_sound = [clone](const char* name) { sound_queue_send(clone.get(), name); };
        options.main_menu = main_menu_mode;
        options.use_dev_infra = use_dev_infra;
        // start takes the options whole; from here on, options must not be read again.
        auto game = gc::GameControl::start(std::move(options), ui_of(ui));
        if (!game) {
            quarvane::print_err("SimControl::new FAILED: {}", game.error());
            return nullptr;
        }
        // Ownership leaves the unique pointer here: the caller holds the only handle and must give
        // it back to control_free.
        return gc::to_flat(game->release());
    });
}

void control_free(GameControl* control) noexcept {
    // Deleting runs the destructor's disconnect, which joins the game's threads and waits for
    // every requested save to be written, so this call can block.
    flat_guard([&] { delete &from_flat(control); });
}

char* control_step(GameControl* control, UiState* ui) noexcept {
    // Null while the game goes on; once an end text is set, nothing clears it, so every later step
    // returns it again.
    return flat_guard([&]() -> char* {
        gc::GameControl& game = from_flat(control);
        game.step(ui_of(ui));
        if (!game.end_text()) return nullptr;
        return quarvane::new_c_string(*game.end_text());
    });
}

char* control_take_save_failure(GameControl* control) noexcept {
    return flat_guard([&]() -> char* {
        // All failures reported since the last call are drained and only the latest text is kept:
        // with two queued, the first is lost, and a second call right after returns null.
        auto failure = from_flat(control).take_save_failure();
        return failure ? quarvane::new_c_string(*failure) : nullptr;
    });
}

char* control_take_saved_name(GameControl* control) noexcept {
    return flat_guard([&]() -> char* {
        // Drains the written-save reports the same way, keeping only the latest name.
        auto name = from_flat(control).take_saved_name();
        return name ? quarvane::new_c_string(*name) : nullptr;
    });
}

DrawQueue* control_draw_context(GameControl* control) noexcept {
    // No guard is needed; the queue belongs to the game and the pointer stays valid only as long
    // as the game does.
    return quarvane::to_flat(&from_flat(control).world_queue());
}

// ---- World choice

void control_load_starter_level(GameControl* control, UiState* ui) noexcept {
    // A failed load becomes the end text, so the next control_step hands it back and the caller
    // can end the game.
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        if (auto loaded = game.load_starter_level(ui_of(ui)); !loaded)
            game.set_end_text("Failed to load starter level: " + loaded.error().diagnostic());
    });
}

void control_load_savefile(GameControl* control, UiState* ui, const char* path) noexcept {
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        // The path becomes the game's current save path before the load is tried, so the save
        // picker offers it even after a failed load.
        if (auto loaded = game.load_savefile(ui_of(ui), text_of(path)); !loaded)
            game.set_end_text("Failed to load from savefile: " + loaded.error().diagnostic());
    });
}

void control_mark_loaded(GameControl* control) noexcept {
    // The same call the game makes itself when an initial front arrives from a game server.
    flat_guard([&] { from_flat(control).mark_loaded(); });
}

// ---- Camera, view and tiles

void control_camera_center(const GameControl* control, double* x, double* y) noexcept {
    // Either out-pointer may be null, so a caller can ask for one coordinate alone.
    const auto [cx, cy] = from_flat(control).camera().center();
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

void control_set_camera_center(GameControl* control, double x, double y) noexcept {
    // A centre that is not finite could not be saved in a form that loads again.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    from_flat(control).camera().set_center(x, y);
}

uint8_t control_view_rotation(const GameControl* control) noexcept {
    // Masking keeps the answer in 0 to 3 whatever the camera stores.
    return from_flat(control).camera().rotation() & 3;
}

void control_set_view_rotation(GameControl* control, uint8_t rotation) noexcept {
    // Only the low two bits count: 5 sets rotation 1.
    from_flat(control).camera().set_rotation(rotation & 3);
}

uint8_t control_rotate_view_forward(GameControl* control) noexcept {
    auto& camera = from_flat(control).camera();
    // Forward steps one quarter turn and wraps: rotation 3 becomes 0.
    camera.set_rotation(static_cast<std::uint8_t>(((camera.rotation() & 3) + 1) % 4));
    return camera.rotation();
}

uint8_t control_rotate_view_backward(GameControl* control) noexcept {
    auto& camera = from_flat(control).camera();
    // Adding 3 rather than subtracting 1 keeps the unsigned sum from going below zero: rotation 0
    // becomes 3.
    camera.set_rotation(static_cast<std::uint8_t>(((camera.rotation() & 3) + 3) % 4));
    return camera.rotation();
}

void control_screen_to_tile(const GameControl* control, int32_t screen_x, int32_t screen_y, int32_t* tile_x,
                            int32_t* tile_y) noexcept {
    // Null out-pointers are skipped as in control_camera_center.
    const quarvane::TilePos tile = from_flat(control).camera().screen_to_tile(screen_x, screen_y);
    if (tile_x != nullptr) *tile_x = tile.x;
    if (tile_y != nullptr) *tile_y = tile.y;
}

// ---- Zoom

int8_t control_zoom_level(const GameControl* control) noexcept {
    // The zoom calls go straight to the camera without flat_guard, like the other camera accessors
    // here.
    return from_flat(control).camera().zoom_level();
}

void control_zoom_in(GameControl* control) noexcept {
    from_flat(control).camera().zoom_in();
}

void control_zoom_out(GameControl* control) noexcept {
    from_flat(control).camera().zoom_out();
}

double control_zoom_scale(const GameControl* control) noexcept {
    return from_flat(control).camera().zoom_scale();
}

void control_set_zoom_level(GameControl* control, int8_t level) noexcept {
    from_flat(control).camera().set_zoom_level(level);
}

// ---- Mouse

void control_set_cursor_tile(GameControl* control, int32_t x, int32_t y) noexcept {
    // frame_marks copies the cursor into each frame's marks, so the next drawn frame shows it.
    from_flat(control).view().cursor = std::pair{x, y};
}

void control_clear_cursor_tile(GameControl* control) noexcept {
    // With the cursor cleared, the frame marks carry none.
    from_flat(control).view().cursor.reset();
}

void control_set_hovered_tile(GameControl* control, int32_t tile_x, int32_t tile_y) noexcept {
    // Copied into the frame marks just like the cursor.
    from_flat(control).view().hovered = quarvane::TilePos{tile_x, tile_y};
}

void control_clear_hovered_tile(GameControl* control) noexcept {
    from_flat(control).view().hovered.reset();
}

// ---- Time

uint8_t control_time_scale(const GameControl* control) noexcept {
    return from_flat(control).time_scale();
}

void control_set_time_scale(GameControl* control, UiState* ui, uint8_t scale) noexcept {
    // Sets both the speed buttons' active scale and the front state's clock.
    flat_guard([&] { from_flat(control).set_time_scale(ui_of(ui), scale); });
}

void control_toggle_pause(GameControl* control, UiState* ui) noexcept {
    // A running game goes to scale 0; a paused one returns to the speed buttons' last running
    // scale, so pausing at 3 and toggling again gives 3.
    flat_guard([&] { from_flat(control).toggle_pause(ui_of(ui)); });
}

bool control_is_multiplayer(const GameControl* control) noexcept {
    return from_flat(control).is_multiplayer();
}

// ---- Overlay

void control_set_overlay(GameControl* control, int32_t view_index) noexcept {
    // An index outside 0 to 10 names no overlay: the current one stays.
    if (const auto kind = quarvane::world_view::overlay_from_view_index(view_index))
        from_flat(control).set_overlay(*kind);
}

void control_set_zone_view(GameControl* control, int32_t zone_kind) noexcept {
    flat_guard([&] {
        // Only 1 to 3 name a zone; the tool's own table stops the program on a kind above 3.
        from_flat(control).draw_state().frame.zone_view =
            zone_kind >= 1 && zone_kind <= 3 ? gc::zone_of_tool(static_cast<std::uint8_t>(zone_kind))
                                             : std::nullopt;
    });
}

int32_t control_view_index(const GameControl* control) noexcept {
    return quarvane::world_view::overlay_view_index(from_flat(control).overlay());
}

// ---- Edits

void control_place_building(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                            uint8_t rotation) noexcept {
    // proto_at raises a broken invariant for an index past the prototype table, which flat_guard
    // turns into stopping the program: with 40 prototypes, index 40 stops it.
    flat_guard([&] { from_flat(control).place_building(proto_index, x, y, rotation); });
}

void control_deduct_cash(GameControl* control, int64_t amount) noexcept {
    flat_guard([&] { from_flat(control).deduct_cash(amount); });
}

void control_demolish_building_at(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).demolish_building_at(x, y); });
}

void control_set_zone(GameControl* control, int32_t x, int32_t y, uint8_t tool_zone) noexcept {
    // Unlike control_set_zone_view, the tool zone goes to zone_of_tool unchecked, and the optional
    // zone it yields goes to the front state as it is.
    flat_guard([&] { from_flat(control).set_zone(x, y, gc::zone_of_tool(tool_zone)); });
}

void control_place_conduit(GameControl* control, uint8_t utility_kind, int32_t x, int32_t y) noexcept {
    // util_of_kind converts the flat utility number before the front state sees it.
    flat_guard([&] { from_flat(control).place_conduit(gc::util_of_kind(utility_kind), x, y); });
}

void control_remove_conduits_at(GameControl* control, int32_t x, int32_t y) noexcept {
    // Clears water, sewer and power conduits from the tile, in that order, whichever of them are
    // there.
    flat_guard([&] { from_flat(control).remove_conduits_at(x, y); });
}

void control_place_subway(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).place_subway(x, y); });
}

void control_remove_subway_at(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).remove_subway_at(x, y); });
}

// ---- Presence

bool control_conduit_at(const GameControl* control, uint8_t utility_kind, int32_t x, int32_t y) noexcept {
    // Guarded because util_of_kind converts the number; the answer is whether the front state's
    // conduit set for that utility holds the tile.
    return flat_guard([&] { return from_flat(control).conduit_at(gc::util_of_kind(utility_kind), x, y); });
}

bool control_subway_at(const GameControl* control, int32_t x, int32_t y) noexcept {
    // A plain lookup in the front state's subway tiles.
    return from_flat(control).subway_at(x, y);
}

// ---- Queries and subscriptions

void control_subscribe_passenger_reachable(GameControl* control, int32_t x, int32_t y) noexcept {
    // Each slot follows one tile; its answer comes back as a front event in control_step, which
    // marks the highlight indexes stale so frame_marks rebuilds them.
    flat_guard([&] { from_flat(control).slots().passenger_reachable.subscribe_at(x, y); });
}

void control_subscribe_freight_reachable(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).slots().freight_reachable.subscribe_at(x, y); });
}

void control_subscribe_paths_thru(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).slots().paths_thru.subscribe_at(x, y); });
}

void control_subscribe_paths_end(GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] { from_flat(control).slots().paths_end.subscribe_at(x, y); });
}

void control_unsubscribe_passenger_reachable(GameControl* control) noexcept {
    // Once a slot has no answer, frame_marks no longer points the drawing at its tiles.
    flat_guard([&] { from_flat(control).slots().passenger_reachable.unsubscribe(); });
}

void control_unsubscribe_freight_reachable(GameControl* control) noexcept {
    flat_guard([&] { from_flat(control).slots().freight_reachable.unsubscribe(); });
}

void control_unsubscribe_paths_thru(GameControl* control) noexcept {
    flat_guard([&] { from_flat(control).slots().paths_thru.unsubscribe(); });
}

void control_unsubscribe_paths_end(GameControl* control) noexcept {
    flat_guard([&] { from_flat(control).slots().paths_end.unsubscribe(); });
}

UtilInfoAnswer control_query_util_info(GameControl* control, int32_t x, int32_t y) noexcept {
    // Subscribing and reading happen in one call; the reply to a new subscription arrives through
    // a later control_step, so a call reads only what the slot held by then.
    return flat_guard([&] {
        auto& slot = from_flat(control).slots().util_info;
        slot.subscribe_at(x, y);
        return gc::util_info_answer(slot.answer());
    });
}

TrafficInfoAnswer control_query_traffic_info(GameControl* control, int32_t x, int32_t y) noexcept {
    return flat_guard([&] {
        auto& slot = from_flat(control).slots().traffic_info;
        slot.subscribe_at(x, y);
        return gc::traffic_info_answer(slot.answer());
    });
}

EconInfoAnswer control_query_econ_info(GameControl* control, int32_t x, int32_t y) noexcept {
    return flat_guard([&] {
        auto& slot = from_flat(control).slots().econ_info;
        slot.subscribe_at(x, y);
        return gc::econ_info_answer(slot.answer());
    });
}

char* control_query_text(GameControl* control, int32_t x, int32_t y) noexcept {
    // The building's friendly name wins; otherwise the terrain's decoration at that tile names it,
    // and a bare tile gives empty text.
    return flat_guard([&] { return quarvane::new_c_string(from_flat(control).tile_text(x, y)); });
}

bool control_building_named_at(GameControl* control, int32_t x, int32_t y, const char* name) noexcept {
    return flat_guard([&] {
        const auto at = from_flat(control).front().building_at(x, y);
        // Compares the prototype's name, not its friendly name, by exact equality; a null name, or
        // no building at the tile, gives false.
        return name != nullptr && at && at->building->proto->name == name;
    });
}

// ---- Money

int64_t control_treasury_balance(const GameControl* control) noexcept {
    // Money is read from the front state without a guard.
    return from_flat(control).treasury_balance();
}

int64_t control_expenses(const GameControl* control) noexcept {
    return from_flat(control).expenses();
}

int64_t control_revenues(const GameControl* control) noexcept {
    // Gives -1 until the front state counts as loaded, so a caller can tell no revenue yet from a
    // revenue of 0.
    return from_flat(control).revenues();
}

// ---- Other

void control_start_tutorial(GameControl* control, UiState* ui) noexcept {
    // Once started, each control_step advances the tutorial by one step function call.
    flat_guard([&] { from_flat(control).start_tutorial(ui_of(ui)); });
}

} // extern "C"

// The flat functions of the world drawing, the tools' previews, the prototype queries and the utility
// rows of the query panel.
#include "quarvane/flat/control.h"

#include "core/base/string_list.h"
#include "core/base/utf8.h"
#include "core/game_control/auto_rotate.h"
#include "core/game_control/flat_guard.h"
#include "core/game_control/flat_handle.h"
#include "core/game_control/previews.h"
#include "core/game_control/proto_queries.h"
#include "core/game_control/util_panel.h"
#include "core/game_control/world_draw.h"

#include <chrono>
#include <cstdint>

namespace {

namespace gc = quarvane::game_control;
using gc::flat_guard;
using gc::from_flat;
using gc::ui_of;

// Moves the list to the heap; the caller owns the result and reads its entries through
// string_list_get.
StringList* hand_out(StringList list) {
    return new StringList(std::move(list));
}

} // namespace

extern "C" {

// ---- World drawing

void control_update_and_draw(GameControl* control, int32_t width, int32_t height, bool surface_view,
                             bool zoning_tool_active, const int32_t* conduit_kind) noexcept {
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        // The conduit kind comes from a pointer that may be null, and the frame carries the
        // current steady-clock time.
        const gc::PlayFrame frame{width,
                                  height,
                                  surface_view,
                                  zoning_tool_active,
                                  gc::conduit_kind_from(conduit_kind),
                                  std::chrono::steady_clock::now()};
        // Reachability and path indexes are rebuilt only when a subscription answer has arrived
        // since the last frame; otherwise the previous ones are reused.
        const gc::FrameMarks marks = game.frame_marks();
        gc::update_and_draw(game.frame_world(), game.draw_state(), marks, frame);
    });
}

void control_draw_menu_world(GameControl* control, int32_t width, int32_t height) noexcept {
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        // The menu world is drawn without marks: no cursor, hover, subscriptions or tutorial.
        gc::draw_menu_world(game.frame_world(), game.draw_state(), width, height,
                            std::chrono::steady_clock::now());
    });
}

// ---- Previews

void control_auto_rotate_placement(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                   uint32_t* rotation) noexcept {
    flat_guard([&] {
        // A null rotation leaves nothing to read or rewrite; the current rotation is taken from
        // its low byte, and the whole value is replaced only when a rotation is chosen.
        if (rotation == nullptr) return;
        gc::GameControl& game = from_flat(control);
        gc::auto_rotate_placement(*game.proto_at(proto_index), game.front(), x, y, *rotation);
    });
}

void control_draw_ghost_building(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                 uint8_t rotation, uint8_t surface, const uint32_t* color, uint8_t piece_code,
                                 uint8_t kind) noexcept {
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        // An absent colour becomes 0xFFFFFFFF; each call adds one more preview to the draw state's
        // list.
        game.draw_state().previews.push_back(
            gc::ghost_preview(*game.protos(), proto_index, x, y, rotation, surface,
                              color != nullptr ? *color : 0xFFFFFFFFu, piece_code, kind));
    });
}

void control_draw_placement_extra(GameControl* control, uint64_t proto_index, int32_t x, int32_t y,
                                  uint8_t rotation) noexcept {
    flat_guard([&] {
        gc::GameControl& game = from_flat(control);
        game.draw_state().previews.push_back(
            gc::outline_preview(*game.protos(), proto_index, x, y, rotation));
    });
}

// ---- Prototypes

int64_t control_proto_index(const GameControl* control, const char* name) noexcept {
    return flat_guard([&] {
        // A null name is looked up as empty text.
        return gc::proto_index_or_report(*from_flat(control).protos(),
                                         quarvane::utf8_lossy(name != nullptr ? name : ""));
    });
}

uint64_t control_proto_cost(const GameControl* control, uint64_t proto_index) noexcept {
    return flat_guard([&] { return from_flat(control).proto_at(proto_index)->cost_to_build; });
}

uint8_t control_proto_flag(const GameControl* control, uint64_t proto_index) noexcept {
    // Returns the prototype's ui_rotation field.
    return flat_guard([&] { return from_flat(control).proto_at(proto_index)->ui_rotation; });
}

char* control_proto_info_text(const GameControl* control, uint64_t proto_index) noexcept {
    return flat_guard([&] {
        return quarvane::new_c_string(gc::proto_info_text(*from_flat(control).proto_at(proto_index)));
    });
}

StringList* control_proto_names_fire_safety(const GameControl* control) noexcept {
    return flat_guard([&] {
        return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::FireSafety));
    });
}

StringList* control_proto_names_healthcare(const GameControl* control) noexcept {
    return flat_guard([&] {
        return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::Healthcare));
    });
}

StringList* control_proto_names_crime_safety(const GameControl* control) noexcept {
    return flat_guard([&] {
        return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::CrimeSafety));
    });
}

StringList* control_proto_names_education(const GameControl* control) noexcept {
    return flat_guard([&] {
        return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::Education));
    });
}

StringList* control_proto_names_road_menu(const GameControl* control) noexcept {
    return flat_guard(
        [&] { return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::RoadMenu)); });
}

StringList* control_proto_names_subway_menu(const GameControl* control) noexcept {
    return flat_guard([&] {
        return hand_out(gc::proto_name_list(*from_flat(control).protos(), gc::ProtoList::SubwayMenu));
    });
}

StringList* control_proto_names_providing(const GameControl* control, uint8_t utility_kind) noexcept {
    // Unlike the fixed lists above, this one is chosen by the utility kind.
    return flat_guard(
        [&] { return hand_out(gc::proto_names_providing(*from_flat(control).protos(), utility_kind)); });
}

// ---- The utility rows of the query panel

void util_network_panel_show(UiState* ui, GameControl* control, int32_t x, int32_t y) noexcept {
    flat_guard([&] {
        // The panel shows the utility network at that tile from the front state.
        gc::util_network_panel_show(ui_of(ui), from_flat(control).front(), quarvane::TilePos{x, y});
    });
}

void util_network_panel_hide(UiState* ui) noexcept {
    flat_guard([&] { gc::util_network_panel_hide(ui_of(ui)); });
}

} // extern "C"

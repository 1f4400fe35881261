/*
 * Turns a control message received from a player into a front-state edit: placements are rebuilt
 * explicitly with their last field set to true, and every other kind goes through
 * front_state::edit_of.
 */
#include "core/multiplayer/control_event_msg.h"

#include <type_traits>

namespace quarvane::multiplayer {

std::optional<front_state::Edit> edit_of(ControlEventMsg msg) {
    if (auto* place = std::get_if<ControlEventMsg::PlaceBuilding>(&msg.value)) {
        return front_state::Edit::PlaceBuilding{std::move(place->proto_name), place->tile, place->rotation,
                                                true};
    }
    return front_state::edit_of(std::move(msg.value));
}

} // namespace quarvane::multiplayer

/*
 * Converts between flat handles and core objects by reinterpreting the pointer alone: a flat
 * GameControl pointer is the core object's own address, and from_flat returns a reference without
 * checking it.
 */
#pragma once

// The flat GameControl handle is the core's object itself.

#include "quarvane/flat/control.h"

#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"

namespace quarvane::game_control {

inline ::GameControl* to_flat(GameControl* game) {
    return reinterpret_cast<::GameControl*>(game);
}

inline GameControl& from_flat(::GameControl* game) {
    return *reinterpret_cast<GameControl*>(game);
}

inline const GameControl& from_flat(const ::GameControl* game) {
    return *reinterpret_cast<const GameControl*>(game);
}

inline UiState& ui_of(::UiState* ui) {
    return *quarvane::from_flat(ui);
}

} // namespace quarvane::game_control

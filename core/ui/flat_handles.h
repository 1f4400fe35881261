/*
 * Converts between the flat interface's opaque handle pointers and the core's draw queue and UI
 * state by reinterpreting the pointer, so a handle that crosses the C boundary is the core
 * object's own address.
 */
#pragma once

// The flat interface's opaque handles are the core's objects themselves.

#include "quarvane/flat/draw_queue.h"
#include "quarvane/flat/ui.h"

#include "core/base/draw/draw_queue.h"
#include "core/ui/ui_state.h"

namespace quarvane {

inline ::DrawQueue* to_flat(draw::DrawQueue* queue) {
    return reinterpret_cast<::DrawQueue*>(queue);
}

inline draw::DrawQueue* from_flat(::DrawQueue* queue) {
    return reinterpret_cast<draw::DrawQueue*>(queue);
}

inline ::UiState* to_flat(UiState* ui) {
    return reinterpret_cast<::UiState*>(ui);
}

inline UiState* from_flat(::UiState* ui) {
    return reinterpret_cast<UiState*>(ui);
}

// The const overload lets read-only entry points that take a const handle stay const.
inline const UiState* from_flat(const ::UiState* ui) {
    return reinterpret_cast<const UiState*>(ui);
}

} // namespace quarvane

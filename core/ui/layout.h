#pragma once

// The geometry of the UI: a node's pixel rectangle from its parent's and its relative area, the start
// an AutoStacker gives its column of children, and the automatic shrink of the UI scale for small
// windows. Arithmetic follows fixed rules (32-bit floats, nearest integers with halves away from zero)
// so that abutting nodes share their edges exactly.

#include <cstdint>

#include "core/base/draw/pixel_rect.h"
#include "core/ui/ui_defs.h"

namespace quarvane {

// The rectangle of `area` inside `parent` at UI scale `scale`. The far edge is rounded from the
// unrounded near edge, so nodes of one third each in 100 pixels have edges at 0, 33, 67 and 100.
draw::PixelRect area_rect(const draw::PixelRect& parent, const SymRect& area, float scale);

// What a stacker measures of its children: the sums of their heights' two components.
struct StackContent {
    float frac = 0;
    std::int32_t px = 0;
};

// Where a stacker's first child starts. `r` is the stacker's rectangle; `scroll` (in stacker heights)
// is the stacker's scroll amount, clamped and written back for VerticalScroll. A stacker with no
// height (a minimised window) starts at (0, 0) and a scrolling one keeps scroll 0.
FracPx stacker_start(StackerBehavior behavior, const draw::PixelRect& r, float scale,
                     std::int32_t screen_height, const StackContent& content, double& scroll);

// The number of whole 1.1 steps by which a window smaller than 1920 × 1080 shrinks the UI: 0 when it is
// at least that large, otherwise the largest L in 1 … 30 with min(width / 1920, height / 1080) < 1.1^−(L−1).
std::int8_t auto_shrink_level(std::int32_t width, std::int32_t height);

} // namespace quarvane

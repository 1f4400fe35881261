/*
 * Computes UI geometry in pixels: a node's rectangle from its parent's rectangle and an area given
 * as fraction plus pixels, the start of a stacker's first child for each stacking behaviour, and
 * the number of 1.1 steps by which a small window shrinks the UI. For scrolling stackers, the
 * scroll amount is clamped and written back through the caller's reference.
 */
#include "core/ui/layout.h"

#include <algorithm>
#include <cmath>

namespace quarvane {

using draw::nearest_i32;
using draw::PixelRect;
using draw::saturate_i32;

namespace {

// Start and extent of one axis.
std::pair<std::int32_t, std::int32_t> axis(const FpDim& dim, std::int32_t parent_start,
                                           std::int32_t parent_len, float scale) {
    // Near edge = scaled pixel offset + fraction of the parent's length + parent start. It is kept
    // unrounded so the far edge is derived from it; for example, a third of 100 gives 33.33, which
    // rounds to 33.
    const float from = static_cast<float>(dim.from.px) * scale +
                       dim.from.frac * static_cast<float>(parent_len) + static_cast<float>(parent_start);
    const std::int32_t a = nearest_i32(from);
    const std::int32_t b = nearest_i32(static_cast<float>(dim.dist.px) * scale +
                                       static_cast<float>(parent_len) * dim.dist.frac + from);
    // The width is the difference of the rounded edges, saturated to 32 bits. For example, edges
    // 33 and 67 (from 33.33 + 33.33 = 66.67) give a width of 34.
    return {a, saturate_i32(std::int64_t{b} - a)};
}

} // namespace

PixelRect area_rect(const PixelRect& parent, const SymRect& area, float scale) {
    const auto [x, width] = axis(area.x_axis, parent.x, parent.width, scale);
    const auto [y, height] = axis(area.y_axis, parent.y, parent.height, scale);
    return {x, width, y, height};
}

FracPx stacker_start(StackerBehavior behavior, const PixelRect& r, float scale, std::int32_t screen_height,
                     const StackContent& content, double& scroll) {
    const float height = static_cast<float>(r.height);
    // The content's height in unscaled pixels.
    const std::int64_t u =
        nearest_i32((content.frac * height + static_cast<float>(content.px) * scale) / scale);
    switch (behavior) {
    case StackerBehavior::SimpleDown:
        return {};
    case StackerBehavior::FillDownToScreenThenExtendUpWithInterval: {
        // Lifted by whole intervals (stacker heights) until the content ends above the screen's bottom.
        const std::int64_t interval = nearest_i32(height / scale);
        if (interval <= 0) return {};
        const std::int64_t room = nearest_i32(static_cast<float>(std::int64_t{screen_height} - r.y) / scale);
        if (u <= room) return {};
        // Rounds the excess up to whole intervals. With interval 100, room 250 and content 420: d
        // = 170 + 99 = 269, giving -(269 - 69) = -200 pixels.
        const std::int64_t d = (u - room) + interval - 1;
        return {0.0f, saturate_i32(-(d - d % interval))};
    }
    case StackerBehavior::FillUpToScreenThenExtendDownWithInterval: {
        // Moved up by whole stacker heights beyond the first, no further than the screen's top.
        const std::int64_t interval = draw::trunc_i32(height / scale);
        if (interval <= 0 || r.height <= 0) return {};
        // The lift is one less than the whole intervals the content fills, capped by the stacker
        // heights above r.y. For content 350, interval 100, r.y 150 and height 100: min(2, 1) = 1.
        // Content shorter than one interval gives -1, a start one height lower.
        const std::int64_t lift = std::min(u / interval - 1, std::int64_t{r.y} / r.height);
        return {static_cast<float>(-lift), 0};
    }
    case StackerBehavior::VerticalScroll: {
        if (r.height <= 0) {
            scroll = 0.0;
            return {};
        }
        const std::int32_t content_px = nearest_i32(static_cast<float>(u) * scale);
        const std::int32_t overflow = saturate_i32(std::int64_t{content_px} - r.height);
        // Scroll is measured in stacker heights: 300 px of content in a 100 px stacker allows at
        // most 2.0. NaN or larger values become the maximum, and negative values become 0.
        const double max = static_cast<double>(overflow) / static_cast<double>(r.height);
        double s = std::isnan(scroll) || scroll > max ? max : scroll;
        if (s < 0.0) s = 0.0;
        scroll = s;
        return {static_cast<float>(-s), 0};
    }
    }
    return {};
}

std::int8_t auto_shrink_level(std::int32_t width, std::int32_t height) {
    // Fit factor against the 1920 × 1080 reference; for example, 1600 × 900 gives 0.833.
    const double d = std::min(static_cast<double>(width) / 1920.0, static_cast<double>(height) / 1080.0);
    if (d >= 1.0) return 0;
    std::int8_t level = 1;
    double threshold = 1.0; // 1.1^−(L−1), by repeated division
    // Keeps the last L whose threshold still exceeds d. Since thresholds only fall, that is the
    // largest such L. For d = 0.833, the thresholds are 1, 0.909, 0.826, so the level is 2.
    for (std::int8_t l = 1; l <= 30; ++l) {
        if (d < threshold) level = l;
        threshold /= 1.1;
    }
    return level;
}

} // namespace quarvane

// The flat interface's colour ramps over the overlays' red-green ramp.
#include "quarvane/flat/color_ramps.h"

#include <cstdint>

#include "core/world_view/overlay_samplers.h"

namespace {

// The ramp's step for a fraction: fraction × 255 rounded half up, kept to 0 … 255. A NaN (a figure the
// simulation could not compute) takes step 0 rather than reaching the integer conversion.
std::uint8_t step_of(float fraction) {
    float v = fraction * 255.0f + 0.5f;
    if (!(v >= 0.5f)) v = 0.5f; // also NaN
    if (v > 255.0f) v = 255.0f;
    return static_cast<std::uint8_t>(v);
}

} // namespace

extern "C" {

void color_ramp_from_fraction(float fraction, uint32_t* color) {
    *color = quarvane::world_view::red_green_ramp(step_of(fraction));
}

void color_ramp_from_byte(uint8_t step, uint32_t* color) {
    *color = quarvane::world_view::red_green_ramp(step);
}

} // extern "C"

#ifndef QUARVANE_FLAT_COLOR_RAMPS_H
#define QUARVANE_FLAT_COLOR_RAMPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The fill-level ramp of the query panel: green for an idle figure, yellow halfway, red when full.
   Colours are packed with red in the low byte and alpha (always 255) in the top byte. */

/* The ramp at `fraction` (0 green, 0.5 yellow 0xFF00FEFF, 1 red). Below 0 gives green, above 1 red,
   and NaN green. */
void color_ramp_from_fraction(float fraction, uint32_t* color);

/* The ramp at step `step` of 255 (0 green, 128 yellow 0xFF00FEFF, 255 red). */
void color_ramp_from_byte(uint8_t step, uint32_t* color);

#ifdef __cplusplus
}
#endif

#endif

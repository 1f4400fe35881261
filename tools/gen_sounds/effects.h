#pragma once
// The interface sounds: a soft click, a low thud and a pitched brush.

#include "tools/gen_sounds/dsp.h"

namespace gen_sounds {

Samples ui_click();
Samples placement_thud();
// The brush at one of eight pitches, variant 1 to 8 (a pentatonic run from a fourth below to an
// octave above the base), so random picks never clash with each other.
Samples zoning_brush(int variant);

} // namespace gen_sounds

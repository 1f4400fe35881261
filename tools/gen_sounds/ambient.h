#pragma once

#include "tools/gen_sounds/dsp.h"

namespace gen_sounds {

// The ambient loop: wind (noise high-passed at 300 Hz, in slow gusts) with sparse bird chirps. Its
// ends are crossfaded, so played end to start it has no seam.
Samples ambient_loop();

} // namespace gen_sounds

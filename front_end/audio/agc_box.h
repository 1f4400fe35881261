#pragma once

#include "quarvane/flat/audio.h"

// The engine's hold on the core's peak limiter.

// A new limiter from the core; released with free_agc_box.
AgcHandle* new_agc_box();

// Releases a limiter from new_agc_box; null is ignored.
void free_agc_box(AgcHandle* agc);

#pragma once

#include "tools/gen_sounds/dsp.h"

#include <cstddef>
#include <vector>

namespace gen_sounds {

// A small mono room: eight damped feedback combs in parallel, then four allpass diffusers.
class Reverb {
public:
    Reverb(double feedback, double damping)
        : feedback_(static_cast<float>(feedback)), damping_(static_cast<float>(damping)) {}
    // The room's answer to the whole signal (the wet part only), extended by `tail` seconds. Each
    // comb and diffuser runs over the whole signal in turn, which keeps its delay line in cache.
    Samples apply(const Samples& in, double tail) const;

private:
    float feedback_, damping_;
};

} // namespace gen_sounds

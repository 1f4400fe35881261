// The limiter's half of the flat audio interface.
#include "quarvane/flat/audio.h"

#include "core/audio/agc.h"

struct AgcHandle {
    quarvane::Agc agc;
};

extern "C" AgcHandle* agc_new(void) {
    return new AgcHandle{};
}

extern "C" void agc_free(AgcHandle* agc) {
    delete agc;
}

extern "C" float agc_process_sample(AgcHandle* agc, float sample) {
    return agc->agc.process(sample);
}

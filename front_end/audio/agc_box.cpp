/*
 * Passes the engine's limiter creation and release straight to the core.
 */
#include "audio/agc_box.h"

AgcHandle* new_agc_box() {
    return agc_new();
}

void free_agc_box(AgcHandle* agc) {
    agc_free(agc);
}

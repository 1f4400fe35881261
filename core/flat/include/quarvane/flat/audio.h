#ifndef QUARVANE_FLAT_AUDIO_H
#define QUARVANE_FLAT_AUDIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* The look-ahead peak limiter the mix passes through, one sample at a time. */
typedef struct AgcHandle AgcHandle;

/* A new limiter whose window holds 4096 zeros. Freed with agc_free. */
AgcHandle* agc_new(void);

/* Frees the limiter; a null handle is ignored. */
void agc_free(AgcHandle* agc);

/* Pushes one sample and returns the one pushed 4096 calls earlier (0 for the first 4096 calls). A sample
   whose magnitude exceeds 1 halfway through the delay is scaled to 1, its neighbours along a ramp, so
   every finite output lies within [-1, 1] to within one unit in the last place. */
float agc_process_sample(AgcHandle* agc, float sample);

#ifdef __cplusplus
}
#endif

#endif

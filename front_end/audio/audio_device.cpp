#include "audio/audio_device.h"

#include "audio/audio_engine.h"
#include "audio/audio_errors.h"

AudioDevice::AudioDevice(AudioEngine* engine) {
    SDL_AudioSpec desired{};
    desired.freq = kFrequency;
    desired.format = AUDIO_F32LSB;
    desired.channels = 1;
    desired.samples = kFrames;
    desired.callback = &AudioEngine::AudioCallback;
    desired.userdata = engine;
    // SDL's audio may have failed to start with the program (no driver works on this machine); asking
    // again leaves SDL's reason in its error text.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) throw NoDevice{};
    // Only the frequency may differ: the mixer writes mono floats in buffers of exactly 4096 frames.
    id = SDL_OpenAudioDevice(nullptr, 0, &desired, &spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) throw NoDevice{};
    engine->mix_frequency = spec.freq;
    SDL_PauseAudioDevice(id, 0);
}

AudioDevice::~AudioDevice() {
    SDL_CloseAudioDevice(id);
}

#pragma once

#include <SDL.h>

class AudioEngine;

// The engine's SDL output: mono 32-bit floats in 4096-frame buffers, 96000 Hz asked for; SDL may grant
// another frequency, which the mixer then resamples to.
class AudioDevice {
public:
    static constexpr int kFrequency = 96000;
    static constexpr Uint16 kFrames = 4096;

    // Opens the default output device with AudioEngine::AudioCallback and the engine as user data, and
    // starts it; starts SDL's audio first when it is not running. Throws NoDevice, with SDL's error text
    // saying why.
    explicit AudioDevice(AudioEngine* engine);
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    // Closes the device; no callback runs once this returns.
    ~AudioDevice();

    SDL_AudioDeviceID id = 0;
    // The format SDL granted, which may differ from the one asked for.
    SDL_AudioSpec spec{};
};

#pragma once

#include "audio/sound_proto.h"

#include <memory>
#include <vector>

// White noise at a fifth of full scale, for trying the output by ear.
class NoiseProto : public SoundProto {
public:
    std::unique_ptr<SoundInstance> CreateInstance() override;
};

// Overwrites each buffer with noise and ends once it has produced more than 99999 frames.
class NoiseInstance : public SoundInstance {
public:
    void Mix(int* frame_count, std::vector<float>* output, int device_frequency, float gain) override;

private:
    int produced_ = 0;
};

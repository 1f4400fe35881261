#include "audio/noise.h"

#include <climits>
#include <cstdlib>

std::unique_ptr<SoundInstance> NoiseProto::CreateInstance() {
    return std::make_unique<NoiseInstance>();
}

void NoiseInstance::Mix(int* frame_count, std::vector<float>* output, int /*device_frequency*/, float gain) {
    const int wanted = *frame_count;
    float* out = output->data();
    for (int i = 0; i < wanted; ++i) {
        const float r = static_cast<float>(std::rand()) * 0x1p-31f * 2.0f - 1.0f;
        out[i] = static_cast<float>(r * 0.2) * gain;
    }
    if (wanted > 0) produced_ = wanted > INT_MAX - produced_ ? INT_MAX : produced_ + wanted;
    // The buffer is written all the same; a count of 0 tells the mixer the noise is over.
    if (produced_ > 99999) *frame_count = 0;
}

#pragma once

#include <functional>
#include <memory>
#include <vector>

class SoundInstance;

// One sound held in memory, from which any number of instances play.
class SoundProto {
public:
    // A new playing of this sound, from its start.
    virtual std::unique_ptr<SoundInstance> CreateInstance() = 0;
    virtual ~SoundProto() = default;
};

// One playing of a sound, with its own position. The mixer sets the four members when it starts it.
class SoundInstance {
public:
    // The mixer restarts the sound when it ends.
    bool looping = false;
    // Called by the mixer once a finished, non-looping instance has left the playing list.
    std::function<void()> on_finished;
    // Asked by the mixer after each full buffer; true ends the instance as if its sound had ended.
    std::function<bool()> should_stop;
    // Selects the music gain instead of the effects gain.
    bool is_music = false;

    // Adds the next *frame_count frames, times `gain`, into `output` from its first frame, resampled to
    // `device_frequency`; `output` holds at least that many frames. On return *frame_count is the
    // number of frames produced: fewer than wanted means the sound has ended.
    virtual void Mix(int* frame_count, std::vector<float>* output, int device_frequency, float gain) = 0;
    // Restarts the sound from its beginning.
    virtual void Rewind() {}
    virtual ~SoundInstance() = default;
};

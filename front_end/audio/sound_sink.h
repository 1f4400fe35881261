#pragma once

#include <string>

// Whatever plays the interface's sounds by name: the audio engine in the game. The player tools hold
// one and ask for a sound per edit; the name is queued and played once as an effect.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void PlaySound(const std::string& name) = 0;
};

#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SoundInstance;
class SoundProto;

// What the engine's sound queue and soundtrack use of the engine that owns them: the sounds stored by
// name, storing one, starting one and the count of mixes. They hold this rather than the engine, so
// that the engine's parts do not depend on the whole of it.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // The folder the sounds are read below; ends in "/" or is empty.
    virtual const std::string& BasePath() const = 0;
    // The prototype stored under `name` exactly, or null.
    virtual SoundProto* FindProto(const std::string& name) const = 0;
    // Reads the file at `path` whole and stores it under `key`, replacing what was there. Throws
    // CantOpenFile, CantSeekFile or FileReadError.
    virtual void LoadProto(const std::string& key, const std::string& path) = 0;
    // Starts one playing of `proto`. Throws CantOpenVorbisStream.
    virtual SoundInstance* Play(
        SoundProto* proto, bool is_music, bool looping, std::function<void()> on_finished = [] {},
        std::function<bool()> should_stop = [] { return false; }) = 0;
    // Audio thread: the number of mixes so far.
    virtual std::uint64_t MixCount() const = 0;
};

#pragma once

#include "audio/sound_proto.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An Ogg Vorbis file read whole into memory; its instances decode it from there while they play.
class OggProto : public SoundProto {
public:
    // Reads the file at `path`. Throws CantOpenFile when it cannot be opened or is not a regular file,
    // CantSeekFile when its size cannot be found, FileReadError when it cannot be read whole.
    explicit OggProto(const std::string& path);

    // A prototype over contents already in memory.
    static std::unique_ptr<OggProto> FromBytes(std::vector<std::uint8_t> contents);

    // Throws CantOpenVorbisStream, after printing why, when the contents are not an Ogg Vorbis stream.
    std::unique_ptr<SoundInstance> CreateInstance() override;

    const std::vector<std::uint8_t>& Contents() const { return contents_; }

private:
    OggProto() = default;

    std::vector<std::uint8_t> contents_;
};

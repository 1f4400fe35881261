#pragma once

#include "audio/sound_proto.h"

#include <cstddef>
#include <vector>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

class OggProto;

// One playing of an OggProto: a decoder reading the prototype's bytes from its own cursor.
class OggInstance : public SoundInstance {
public:
    // Opens the decoder; throws CantOpenVorbisStream. The prototype outlives the instance.
    explicit OggInstance(const OggProto* proto);
    OggInstance(const OggInstance&) = delete;
    OggInstance& operator=(const OggInstance&) = delete;
    ~OggInstance() override;

    // Opens the decoder on the prototype's contents from the first byte. A failure prints its name
    // and throws CantOpenVorbisStream.
    void Open();

    // Decodes channel 0 and resamples it to the device's frequency by taking the nearest earlier
    // sample.
    void Mix(int* frame_count, std::vector<float>* output, int device_frequency, float gain) override;
    void Rewind() override;

    // The decoder's read function: copies whole items from the cursor on and answers how many.
    friend std::size_t ogg_read_callback(void* destination, std::size_t item_size, std::size_t item_count,
                                         void* source);

private:
    const OggProto* proto_;
    std::size_t cursor_ = 0;
    OggVorbis_File vorbis_file_{};
    int bitstream_ = 0;
};

std::size_t ogg_read_callback(void* destination, std::size_t item_size, std::size_t item_count, void* source);

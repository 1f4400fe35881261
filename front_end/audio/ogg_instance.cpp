#include "audio/ogg_instance.h"

#include "audio/audio_errors.h"
#include "audio/ogg_proto.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Truncates toward zero like a cast, but clamped to int: a crafted sample rate can make a request or a
// frame count far beyond int, and a NaN (from a zero device frequency) counts as 0.
int truncate_to_int(float x) {
    if (!(x > static_cast<float>(INT_MIN))) return x < 0.0f ? INT_MIN : 0;
    if (x >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(x);
}

void print_open_error(int result) {
    switch (result) {
    case OV_EREAD:
        std::puts("OV_EREAD");
        break;
    case OV_EFAULT:
        std::puts("OV_DEFAULT");
        std::puts("UNKNOWN OV_OPEN ERROR");
        break;
    case OV_ENOTVORBIS:
        std::puts("OV_ENOTVORBIS");
        break;
    case OV_EBADHEADER:
        std::puts("OV_EBADHEADER");
        break;
    case OV_EVERSION:
        std::puts("OV_EVERSION");
        break;
    default:
        std::puts("UNKNOWN OV_OPEN ERROR");
        break;
    }
}

} // namespace

std::size_t ogg_read_callback(void* destination, std::size_t item_size, std::size_t item_count,
                              void* source) {
    auto* self = static_cast<OggInstance*>(source);
    const std::vector<std::uint8_t>& contents = self->proto_->Contents();
    if (item_size == 0) return 0;
    const std::size_t left = contents.size() - self->cursor_;
    // Compared by division, so that item size times item count cannot wrap.
    if (item_count > left / item_size) item_count = left / item_size;
    const std::size_t bytes = item_size * item_count;
    if (bytes > 0) std::memcpy(destination, contents.data() + self->cursor_, bytes);
    self->cursor_ += bytes;
    return item_count;
}

OggInstance::OggInstance(const OggProto* proto) : proto_(proto) {
    Open();
}

OggInstance::~OggInstance() {
    ov_clear(&vorbis_file_);
}

void OggInstance::Open() {
    cursor_ = 0;
    bitstream_ = 0;
    // A read function only: the stream is not seekable and the bytes stay with the prototype.
    const ov_callbacks callbacks{ogg_read_callback, nullptr, nullptr, nullptr};
    const int result = ov_open_callbacks(this, &vorbis_file_, nullptr, 0, callbacks);
    if (result < 0) {
        // libvorbisfile has already cleared the decoder, so clearing it again later is harmless.
        print_open_error(result);
        throw CantOpenVorbisStream{};
    }
}

void OggInstance::Rewind() {
    ov_clear(&vorbis_file_);
    Open();
}

void OggInstance::Mix(int* frame_count, std::vector<float>* output, int device_frequency, float gain) {
    const int wanted = *frame_count;
    int remaining = wanted;
    if (remaining == 0) return;
    float* out = output->data();
    while (remaining > 0) {
        const vorbis_info* info = ov_info(&vorbis_file_, -1);
        const float ratio =
            info != nullptr ? static_cast<float>(info->rate) / static_cast<float>(device_frequency) : 1.0f;
        int request = truncate_to_int(static_cast<float>(remaining) * ratio);
        if (request < 1) request = 1;
        float** pcm = nullptr;
        const long c = ov_read_float(&vorbis_file_, &pcm, request, &bitstream_);
        if (c == OV_HOLE) continue; // a gap in the data: what follows it still plays
        if (c <= 0) {
            // The end, or a stream that cannot go on: the frames so far are the sound.
            *frame_count = wanted - remaining;
            return;
        }
        const int decoded = static_cast<int>(c); // at most the request
        const int produced = truncate_to_int(static_cast<float>(decoded) / ratio);
        int count = remaining < produced ? remaining : produced;
        if (count < 1) count = 1;

        const float* channel0 = pcm[0];
        float* dst = out + (wanted - remaining);
        const int last = decoded - 1;
        for (int j = 0; j < count; ++j) {
            int source = truncate_to_int(static_cast<float>(j) * ratio);
            if (source > last) source = last;
            if (source < 0) source = 0;
            dst[j] += channel0[source] * gain;
        }
        remaining -= count;
    }
}

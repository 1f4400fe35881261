#pragma once
// Ogg Vorbis fixtures made in memory with libvorbisenc, and a direct libvorbisfile decode to compare
// against. Shared by the tests, the benchmarks and the fuzz target.

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace quarvane::test_support {

// One signal per channel, all of the same length.
using Channels = std::vector<std::vector<float>>;

inline std::vector<float> tone(std::size_t frames, int rate, double frequency, double amplitude) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return s;
}

inline void append_page(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Encodes the channels at `rate` as one Ogg Vorbis stream (variable bit rate at `quality`). With
// `page_per_packet` every audio packet gets a page of its own, so a stream has many small pages.
// `serial` numbers the stream, so that two encodings can be chained one after the other.
inline std::vector<std::uint8_t> encode_vorbis(const Channels& channels, int rate, float quality = 0.4f,
                                               bool page_per_packet = false, int serial = 0x5eed) {
    const int n_channels = static_cast<int>(channels.size());
    const std::size_t frames = channels.at(0).size();
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, n_channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        throw std::runtime_error("vorbis_encode_init_vbr refused the format");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<std::uint8_t> out;
    ogg_page page;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    while (ogg_stream_flush(&os, &page) != 0)
        append_page(out, page);

    const auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while ((page_per_packet ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) !=
                       0) {
                    append_page(out, page);
                }
            }
        }
    };
    constexpr std::size_t kChunk = 1024;
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const std::size_t n = frames - at < kChunk ? frames - at : kChunk;
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (int c = 0; c < n_channels; ++c)
            std::memcpy(buffer[c], channels[c].data() + at, n * sizeof(float));
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page) != 0)
        append_page(out, page);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
    static std::size_t read(void* dst, std::size_t size, std::size_t count, void* source) {
        auto* self = static_cast<MemoryReader*>(source);
        const std::size_t left = self->bytes->size() - self->at;
        const std::size_t n = size == 0 ? 0 : (count < left / size ? count : left / size);
        std::memcpy(dst, self->bytes->data() + self->at, n * size);
        self->at += n * size;
        return n;
    }
};

// Every channel of the file, decoded with plain ov_read_float calls; holes are passed over. The call
// that ended the decoding returned `*last` (0 at the end of the data, negative on an error).
inline Channels decode_vorbis(const std::vector<std::uint8_t>& bytes, long* last = nullptr) {
    MemoryReader reader{&bytes};
    OggVorbis_File vf;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, {MemoryReader::read, nullptr, nullptr, nullptr}) < 0) {
        throw std::runtime_error("not an Ogg Vorbis stream");
    }
    Channels channels(static_cast<std::size_t>(ov_info(&vf, -1)->channels));
    int bitstream = 0;
    for (;;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &bitstream);
        if (n == OV_HOLE) continue;
        if (n <= 0) {
            if (last != nullptr) *last = n;
            break;
        }
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].insert(channels[c].end(), pcm[c], pcm[c] + n);
    }
    ov_clear(&vf);
    return channels;
}

} // namespace quarvane::test_support

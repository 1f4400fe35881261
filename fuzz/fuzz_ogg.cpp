// fuzz-deps: quarvane_ogg PkgConfig::VORBISENC
// Opens an OggInstance over arbitrary bytes and mixes it to its end: raw bytes, or a small encoded
// stream with bytes overwritten (with the pages' checksums mended, so that the damage reaches the
// decoder rather than being dropped by the page layer) or cut short. Checks that a call never writes
// past the frames it reports and that a rewound instance plays the same frames again.
#include "../tests/front_end/vorbis_encode.h"
#include "audio/audio_errors.h"
#include "audio/ogg_proto.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using quarvane::test_support::Channels;
using quarvane::test_support::encode_vorbis;
using quarvane::test_support::tone;

void check(bool ok) {
    if (!ok) std::abort();
}

const std::vector<std::uint8_t>& seed(int which) {
    static const std::vector<std::uint8_t> mono =
        encode_vorbis({tone(2000, 96000, 440.0, 0.9)}, 96000, 0.1f, true);
    static const std::vector<std::uint8_t> stereo =
        encode_vorbis({tone(3000, 44100, 300.0, 0.7), tone(3000, 44100, 5000.0, 0.7)}, 44100, 0.5f, true);
    return which == 0 ? mono : stereo;
}

// Recomputes the checksum of every whole page found in the buffer.
void mend_checksums(std::vector<std::uint8_t>& b) {
    std::size_t i = 0;
    while (i + 27 <= b.size()) {
        if (std::memcmp(b.data() + i, "OggS", 4) != 0) {
            ++i;
            continue;
        }
        const std::size_t segments = b[i + 26];
        const std::size_t header = 27 + segments;
        if (i + header > b.size()) return;
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s)
            body += b[i + 27 + s];
        if (i + header + body > b.size()) return;
        ogg_page page{b.data() + i, static_cast<long>(header), b.data() + i + header,
                      static_cast<long>(body)};
        ogg_page_checksum_set(&page);
        i += header + body;
    }
}

std::vector<std::uint8_t> build_input(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t mode = data[1] % 3;
    if (mode == 0) return {data + 2, data + size};
    std::vector<std::uint8_t> bytes = seed(data[1] / 3 % 2);
    std::size_t at = 2;
    if (mode == 2 && size >= 4) {
        const std::size_t keep = (static_cast<std::size_t>(data[2]) << 8 | data[3]) * 4;
        if (keep < bytes.size()) bytes.resize(keep);
        at = 4;
    }
    for (; at + 3 <= size && !bytes.empty(); at += 3) {
        const std::size_t offset = (static_cast<std::size_t>(data[at]) << 8 | data[at + 1]) % bytes.size();
        bytes[offset] = data[at + 2];
    }
    if (mode == 1) mend_checksums(bytes);
    return bytes;
}

// Mixes until the sound reports fewer frames than asked, or `max_calls` calls; returns every frame.
std::vector<float> mix(SoundInstance& instance, int device, int chunk, int max_calls) {
    std::vector<float> all, buffer(static_cast<std::size_t>(chunk));
    for (int call = 0; call < max_calls; ++call) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        int n = chunk;
        instance.Mix(&n, &buffer, device, 1.0f);
        check(n >= 0 && n <= chunk);
        for (int i = n; i < chunk; ++i)
            check(buffer[static_cast<std::size_t>(i)] == 0.0f);
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
        if (n < chunk) break;
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Streams that are not Vorbis print their error on stdout; thousands of those lines say nothing here.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const int kDevices[] = {96000, 48000, 44100, 22050, 8000, 1, INT_MAX, 0};
    static const int kChunks[] = {4096, 1024, 777, 1};
    const int device = kDevices[data[0] & 7];
    const int chunk = kChunks[(data[0] >> 3) & 3];
    // Enough calls for the seeds at any frequency; a crafted stream may decode far longer.
    const int max_calls = chunk == 1 ? 20000 : 200;

    auto proto = OggProto::FromBytes(build_input(data, size));
    std::unique_ptr<SoundInstance> instance;
    try {
        instance = proto->CreateInstance();
    } catch (const CantOpenVorbisStream&) {
        return 0;
    }
    const std::vector<float> first = mix(*instance, device, chunk, max_calls);
    instance->Rewind();
    const int again_calls = chunk == 1 ? 64 : 2;
    const std::vector<float> again = mix(*instance, device, chunk, again_calls);
    check(again.size() <= first.size());
    check(again.empty() || std::memcmp(again.data(), first.data(), again.size() * sizeof(float)) == 0);
    return 0;
}

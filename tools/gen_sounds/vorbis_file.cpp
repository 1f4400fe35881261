/*
 * Turns mono float samples into an Ogg Vorbis byte stream held in memory, and puts a byte buffer
 * on disk under its final name only once it is fully written. encode_vorbis sets up the libvorbis
 * encoder, analysis, block and libogg stream states, puts the three header packets on pages of
 * their own, then feeds the samples in fixed chunks and drains finished packets into pages after
 * each chunk. A zero-length write ends the stream before the last flush, and the states are
 * cleared in the reverse order of their setup. write_whole reports failure as text instead of
 * throwing.
 */
#include "tools/gen_sounds/vorbis_file.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace gen_sounds {

namespace {

// An Ogg page is stored as a header and a body in separate buffers; copying them back to back
// gives the page as it appears in the file.
void append_page(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<std::uint8_t> encode_vorbis(const Samples& samples, float quality, int serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    // Only the info struct exists yet, so it is the one thing to clear before throwing.
    if (vorbis_encode_init_vbr(&info, 1, kRate, quality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("libvorbisenc refused mono at 48000 Hz");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::vector<std::uint8_t> out;
    ogg_page page;
    ogg_packet header, comments, codebooks;
    // The identification, comment and codebook packets must be the first three packets of a Vorbis
    // stream, in this order.
    vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    // The headers end on a page of their own, as decoders expect.
    while (ogg_stream_flush(&stream, &page) != 0)
        append_page(out, page);

    // Pulls every block the analysis has ready, turns each into packets and keeps only full pages;
    // a partly filled page waits in the stream state until more packets or the final flush arrive.
    const auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    append_page(out, page);
            }
        }
    };
    constexpr std::size_t kChunk = 4096;
    // For example, 10000 samples go in as chunks of 4096, 4096 and 1808.
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - at);
        // The buffer has one array per channel; with mono only buffer[0] is filled.
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        std::memcpy(buffer[0], samples.data() + at, n * sizeof(float));
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    // Writing zero samples marks the end of input, so the drain that follows also emits the last
    // blocks and the end-of-stream packet.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    // Pageout only emits full pages; this flush writes out the final partial one.
    while (ogg_stream_flush(&stream, &page) != 0)
        append_page(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string write_whole(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; directories that
    // already exist are not an error.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "can't make '" + path.parent_path().string() + "': " + ec.message();
    const std::filesystem::path temporary = path.string() + ".part";
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (file == nullptr) return "can't write '" + temporary.string() + "'";
    // Both results are checked because fclose can fail while writing out buffered data even after
    // fwrite reported every byte.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::filesystem::remove(temporary, ec);
        return "can't write '" + temporary.string() + "'";
    }
    // The data only appears under the real name through this rename, which replaces a file already
    // at that path.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return "can't rename '" + temporary.string() + "': " + ec.message();
    }
    // An empty string is the success value the header documents.
    return {};
}

} // namespace gen_sounds

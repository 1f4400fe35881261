/*
 * Encodes and decodes the HTTP/3 pieces a WebTransport session uses: varint-framed frames, the
 * SETTINGS frame and QPACK header blocks. append_frame and control_stream_preface write frames
 * with append_varint, and parse_frame_header and parse_settings read them back with decode_varint.
 * encode_headers and decode_headers build a new nghttp3 encoder or decoder on each call with no
 * dynamic table. No QPACK state carries over between calls, so every header block must decode on
 * its own.
 */
#include "core/net/h3.h"

#include <nghttp3/nghttp3.h>

#include <memory>

#include "core/net/varint.h"

namespace quarvane::net::h3 {

// The output starts with the stream type byte 0x00, then the SETTINGS type 0x04, the payload
// length and the id/value pairs. Table capacity 0 and blocked streams 0 ask the peer not to use a
// dynamic table, which the decoder here could not follow. The remaining settings enable extended
// CONNECT, datagrams under both identifiers, and WebTransport.
std::vector<std::uint8_t> control_stream_preface() {
    std::vector<std::uint8_t> out;
    append_varint(out, kControlStream);
    std::vector<std::uint8_t> settings;
    const std::pair<std::uint64_t, std::uint64_t> values[] = {
        {kSettingQpackMaxTableCapacity, 0}, {kSettingQpackBlockedStreams, 0},
        {kSettingEnableConnectProtocol, 1}, {kSettingH3Datagram, 1},
        {kSettingH3DatagramDraft04, 1},     {kSettingEnableWebTransport, 1},
    };
    for (const auto& [id, value] : values) {
        append_varint(settings, id);
        append_varint(settings, value);
    }
    append_frame(out, kSettingsFrame, settings);
    return out;
}

// Writes the type, the payload length and the payload. For example, type 0x04 with 6 payload bytes
// gives 04 06 followed by those bytes. No size limit is applied here.
void append_frame(std::vector<std::uint8_t>& out, std::uint64_t type, std::span<const std::uint8_t> payload) {
    append_varint(out, type);
    append_varint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

// Reads id/value varint pairs until the payload is used up, so an empty payload yields an empty
// map. A pair cut off partway is a truncation error. emplace returns false for an id already
// present, which rejects repeated settings.
std::expected<Settings, NetError> parse_settings(std::span<const std::uint8_t> payload) {
    Settings settings;
    while (!payload.empty()) {
        const auto id = decode_varint(payload);
        if (!id) return std::unexpected(make_error(NetErrorKind::Protocol, "truncated SETTINGS frame"));
        payload = payload.subspan(id->length);
        const auto value = decode_varint(payload);
        if (!value) return std::unexpected(make_error(NetErrorKind::Protocol, "truncated SETTINGS frame"));
        payload = payload.subspan(value->length);
        if (!settings.emplace(id->value, value->value).second) {
            return std::unexpected(make_error(NetErrorKind::Protocol, "repeated setting in SETTINGS frame"));
        }
    }
    return settings;
}

// Returns nullopt when either varint is incomplete, so the caller can wait for more bytes. For
// example, type 0x04 and length 6 take one byte each, giving a header_length of 2. The length is
// not checked against any limit here.
std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t> in) {
    const auto type = decode_varint(in);
    if (!type) return std::nullopt;
    const auto length = decode_varint(in.subspan(type->length));
    if (!length) return std::nullopt;
    return FrameHeader{type->value, length->value, type->length + length->length};
}

namespace {

struct EncoderDeleter {
    void operator()(nghttp3_qpack_encoder* e) const { nghttp3_qpack_encoder_del(e); }
};
struct DecoderDeleter {
    void operator()(nghttp3_qpack_decoder* d) const { nghttp3_qpack_decoder_del(d); }
};
struct ContextDeleter {
    void operator()(nghttp3_qpack_stream_context* c) const { nghttp3_qpack_stream_context_del(c); }
};

// nghttp3_nv takes non-const pointers; the encoder reads the header strings without changing them.
std::uint8_t* as_bytes(const std::string& s) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(s.data()));
}

} // namespace

// Capacity 0 keeps the encoder to static-table references and literals. pbuf receives the block
// prefix, rbuf the field lines, and ebuf encoder-stream instructions. ebuf is freed without being
// sent. All three buffers are freed whether or not encoding succeeded.
std::expected<std::vector<std::uint8_t>, NetError> encode_headers(std::int64_t stream_id,
                                                                  const HeaderList& headers) {
    const nghttp3_mem* mem = nghttp3_mem_default();
    nghttp3_qpack_encoder* raw = nullptr;
    if (nghttp3_qpack_encoder_new(&raw, 0, mem) != 0) {
        return std::unexpected(make_error(NetErrorKind::Internal, "QPACK encoder allocation"));
    }
    std::unique_ptr<nghttp3_qpack_encoder, EncoderDeleter> encoder(raw);
    std::vector<nghttp3_nv> nva;
    for (const auto& [name, value] : headers) {
        nva.push_back(
            nghttp3_nv{as_bytes(name), as_bytes(value), name.size(), value.size(), NGHTTP3_NV_FLAG_NONE});
    }
    nghttp3_buf pbuf, rbuf, ebuf;
    nghttp3_buf_init(&pbuf);
    nghttp3_buf_init(&rbuf);
    nghttp3_buf_init(&ebuf);
    const int rv =
        nghttp3_qpack_encoder_encode(encoder.get(), &pbuf, &rbuf, &ebuf, stream_id, nva.data(), nva.size());
    std::vector<std::uint8_t> out;
    // A header block is its prefix followed by its field lines, in that order.
    if (rv == 0) {
        out.insert(out.end(), pbuf.pos, pbuf.last);
        out.insert(out.end(), rbuf.pos, rbuf.last);
    }
    nghttp3_buf_free(&pbuf, mem);
    nghttp3_buf_free(&rbuf, mem);
    nghttp3_buf_free(&ebuf, mem);
    if (rv != 0) return std::unexpected(make_error(NetErrorKind::Internal, nghttp3_strerror(rv)));
    return out;
}

// Uses a decoder with zero table capacity and zero blocked streams. Each field is copied out of
// nghttp3's refcounted buffers, and then their references are dropped. The loop ends on the final
// flag.
std::expected<HeaderList, NetError> decode_headers(std::int64_t stream_id,
                                                   std::span<const std::uint8_t> block) {
    const nghttp3_mem* mem = nghttp3_mem_default();
    nghttp3_qpack_decoder* raw_decoder = nullptr;
    if (nghttp3_qpack_decoder_new(&raw_decoder, 0, 0, mem) != 0) {
        return std::unexpected(make_error(NetErrorKind::Internal, "QPACK decoder allocation"));
    }
    std::unique_ptr<nghttp3_qpack_decoder, DecoderDeleter> decoder(raw_decoder);
    nghttp3_qpack_stream_context* raw_context = nullptr;
    if (nghttp3_qpack_stream_context_new(&raw_context, stream_id, mem) != 0) {
        return std::unexpected(make_error(NetErrorKind::Internal, "QPACK context allocation"));
    }
    std::unique_ptr<nghttp3_qpack_stream_context, ContextDeleter> context(raw_context);

    HeaderList headers;
    const std::uint8_t* p = block.data();
    std::size_t left = block.size();
    for (;;) {
        nghttp3_qpack_nv nv;
        std::uint8_t flags = 0;
        const nghttp3_ssize n =
            nghttp3_qpack_decoder_read_request(decoder.get(), context.get(), &nv, &flags, p, left, 1);
        if (n < 0) {
            return std::unexpected(make_error(
                NetErrorKind::Protocol, std::string("QPACK: ") + nghttp3_strerror(static_cast<int>(n))));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        if (flags & NGHTTP3_QPACK_DECODE_FLAG_EMIT) {
            const nghttp3_vec name = nghttp3_rcbuf_get_buf(nv.name);
            const nghttp3_vec value = nghttp3_rcbuf_get_buf(nv.value);
            headers.emplace_back(std::string(reinterpret_cast<const char*>(name.base), name.len),
                                 std::string(reinterpret_cast<const char*>(value.base), value.len));
            nghttp3_rcbuf_decref(nv.name);
            nghttp3_rcbuf_decref(nv.value);
            // The count is checked after each field is added, so the 257th field fails the whole
            // block.
            if (headers.size() > 256) {
                return std::unexpected(make_error(NetErrorKind::Protocol, "too many header fields"));
            }
            continue;
        }
        if (flags & NGHTTP3_QPACK_DECODE_FLAG_FINAL) break;
        // With no dynamic table, a block that waits on table entries can never be decoded.
        if (flags & NGHTTP3_QPACK_DECODE_FLAG_BLOCKED) {
            return std::unexpected(
                make_error(NetErrorKind::Protocol, "QPACK header block refers to dynamic table"));
        }
        // A read that used no bytes and produced neither a field nor the end means the block
        // stopped partway.
        if (n == 0)
            return std::unexpected(make_error(NetErrorKind::Protocol, "truncated QPACK header block"));
    }
    return headers;
}

// Names are compared exactly, case included. When a name repeats, only its first value is
// returned.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n == name) return v;
    }
    return std::nullopt;
}

} // namespace quarvane::net::h3

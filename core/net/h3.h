#pragma once

// The part of HTTP/3 that WebTransport needs: stream types, frame types, SETTINGS, and the header
// blocks of the extended CONNECT request and its answer.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/net/net_error.h"

namespace quarvane::net::h3 {

// Unidirectional stream types.
inline constexpr std::uint64_t kControlStream = 0x00;
inline constexpr std::uint64_t kPushStream = 0x01;
inline constexpr std::uint64_t kQpackEncoderStream = 0x02;
inline constexpr std::uint64_t kQpackDecoderStream = 0x03;
inline constexpr std::uint64_t kWebTransportUniStream = 0x54;

// The signal that opens a WebTransport bidirectional stream, followed by the session id.
inline constexpr std::uint64_t kWebTransportBidiSignal = 0x41;

// Frame types.
inline constexpr std::uint64_t kDataFrame = 0x00;
inline constexpr std::uint64_t kHeadersFrame = 0x01;
inline constexpr std::uint64_t kSettingsFrame = 0x04;
inline constexpr std::uint64_t kGoawayFrame = 0x07;

// Settings identifiers.
inline constexpr std::uint64_t kSettingQpackMaxTableCapacity = 0x01;
inline constexpr std::uint64_t kSettingQpackBlockedStreams = 0x07;
inline constexpr std::uint64_t kSettingEnableConnectProtocol = 0x08;
inline constexpr std::uint64_t kSettingH3Datagram = 0x33;
inline constexpr std::uint64_t kSettingH3DatagramDraft04 = 0xffd277;
inline constexpr std::uint64_t kSettingEnableWebTransport = 0x2b603742;

// Error codes.
inline constexpr std::uint64_t kNoError = 0x100;
inline constexpr std::uint64_t kGeneralProtocolError = 0x101;
inline constexpr std::uint64_t kStreamCreationError = 0x103;
inline constexpr std::uint64_t kFrameUnexpected = 0x105;
inline constexpr std::uint64_t kFrameError = 0x106;
inline constexpr std::uint64_t kExcessiveLoad = 0x107;
inline constexpr std::uint64_t kIdError = 0x108;
inline constexpr std::uint64_t kSettingsError = 0x109;
inline constexpr std::uint64_t kMissingSettings = 0x10a;
inline constexpr std::uint64_t kRequestRejected = 0x10b;
inline constexpr std::uint64_t kRequestCancelled = 0x10c;
inline constexpr std::uint64_t kMessageError = 0x10e;
// WebTransport: a stream refused because the session already holds as many unaccepted ones as it
// keeps.
inline constexpr std::uint64_t kBufferedStreamRejected = 0x3994bd84;

// Upper bound on a HEADERS or SETTINGS frame we are willing to buffer.
inline constexpr std::uint64_t kMaxControlFrame = 16 * 1024;

using Settings = std::map<std::uint64_t, std::uint64_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The control stream's opening bytes: its stream type and our SETTINGS frame.
std::vector<std::uint8_t> control_stream_preface();

void append_frame(std::vector<std::uint8_t>& out, std::uint64_t type, std::span<const std::uint8_t> payload);

std::expected<Settings, NetError> parse_settings(std::span<const std::uint8_t> payload);

// A frame header parsed off the front of a buffer.
struct FrameHeader {
    std::uint64_t type;
    std::uint64_t length;
    std::size_t header_length;
};
std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t> in);

// QPACK with a zero-capacity dynamic table: header blocks refer to the static table and literals only.
std::expected<std::vector<std::uint8_t>, NetError> encode_headers(std::int64_t stream_id,
                                                                  const HeaderList& headers);
std::expected<HeaderList, NetError> decode_headers(std::int64_t stream_id,
                                                   std::span<const std::uint8_t> block);

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

} // namespace quarvane::net::h3

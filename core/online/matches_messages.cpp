/*
 * Converts matchmaking messages to and from JSON text and supplies the custom codecs they need.
 * Server times travel as Unix milliseconds and become steady-clock instants, and back again,
 * through one paired reading of both clocks, computed in 128-bit nanoseconds. Socket addresses
 * travel as the text printed and parsed here. Each message is decoded whole, failing to a
 * json::Error or to a logged nullopt, and an encode that fails yields a placeholder text.
 */
#include "core/online/matches_messages.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "core/base/json/codec.h"
#include "core/base/log_line.h"

namespace quarvane::online {

namespace {

// Nanosecond counts of the conversions. Every sum of a u64 millisecond count and two clock readings
// of 64-bit seconds fits well within 128 bits, so no step of them can overflow.
__extension__ typedef __int128 Nanos;
constexpr Nanos kNanosPerSecond = 1'000'000'000;

// Seconds are scaled to nanoseconds and the fraction is added; a negative second count with a
// positive fraction, e.g. {-2, 500000000}, gives -1.5e9.
Nanos to_nanos(std::int64_t seconds, std::uint32_t nanoseconds) {
    return Nanos{seconds} * kNanosPerSecond + nanoseconds;
}

// Splits a nanosecond count back into whole seconds and a fraction in [0, 1e9), flooring toward
// minus infinity. The seconds must fit in int64, or kInstantOutOfRange is returned.
std::expected<ServerInstant, std::string_view> instant_from_nanos(Nanos n) {
    Nanos seconds = n / kNanosPerSecond;
    Nanos rest = n % kNanosPerSecond;
    // C++ division truncates toward zero, so a negative remainder is moved up by one second: -1 ns
    // becomes seconds -1, rest 999999999.
    if (rest < 0) {
        rest += kNanosPerSecond;
        seconds -= 1;
    }
    if (seconds < Nanos{std::numeric_limits<std::int64_t>::min()} ||
        seconds > Nanos{std::numeric_limits<std::int64_t>::max()}) {
        return std::unexpected(kInstantOutOfRange);
    }
    return ServerInstant{static_cast<std::int64_t>(seconds), static_cast<std::uint32_t>(rest)};
}

} // namespace

ServerInstant ServerInstant::now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A steady clock's count always has a place on the wider clock.
    return *instant_from_nanos(Nanos{ns});
}

// Places a Unix millisecond time on the steady clock at the same distance from the wall reading:
// millis 1500, wall 1.0 s and mono 10.0 s give 0.5 s past the wall, so the instant is {10,
// 500000000}.
std::expected<ServerInstant, std::string_view> server_time_to_instant(std::uint64_t millis,
                                                                      ServerInstant mono, UnixTime wall) {
    const Nanos t = Nanos{millis} * 1'000'000;
    const Nanos w = to_nanos(wall.seconds, wall.nanoseconds);
    const Nanos m = to_nanos(mono.seconds, mono.nanoseconds);
    return instant_from_nanos(t > w ? m + (t - w) : m - (w - t));
}

// Works in reverse: the instant's distance from mono is added to the wall reading and truncated to
// milliseconds. Thus {10, 500000000} with mono 10.0 s and wall 1.0 s gives 1500, and a result
// before the Unix epoch gives kInvalidSystemTime.
std::expected<std::uint64_t, std::string_view> instant_to_server_time(ServerInstant instant,
                                                                      ServerInstant mono, UnixTime wall) {
    const Nanos p = to_nanos(instant.seconds, instant.nanoseconds);
    const Nanos m = to_nanos(mono.seconds, mono.nanoseconds);
    const Nanos w = to_nanos(wall.seconds, wall.nanoseconds);
    const Nanos t = p >= m ? w + (p - m) : w - (m - p);
    if (t < 0) return std::unexpected(kInvalidSystemTime);
    const Nanos millis = t / 1'000'000;
    if (millis > Nanos{std::numeric_limits<std::uint64_t>::max()})
        return std::unexpected(kDurationOutOfRange);
    return static_cast<std::uint64_t>(millis);
}

// ---- socket addresses ------------------------------------------------------------------------------

namespace {

// RFC 5952: lower-case hexadecimal without leading zeros, the longest run of two or more zero groups
// (the first of equal runs) as "::", and an IPv4-mapped address with its IPv4 part in dotted decimal.
void append_ipv6(std::string& out, const asio::ip::address_v6::bytes_type& b) {
    // Each group is built from two bytes, high byte first, as the address is stored in network
    // order.
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
    const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                        groups[4] == 0 && groups[5] == 0xffff;
    if (mapped) {
        out += fmt::format("::ffff:{}.{}.{}.{}", b[12], b[13], b[14], b[15]);
        return;
    }
    // Finds the longest zero run; the strict > keeps the first of equal runs.
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    // A lone zero group is not compressed and prints as 0.
    if (best_len < 2) best = -1;
    // Worked case: groups 2001 db8 0 0 1 0 0 1 have two runs of length 2, at 2 and at 5. The first
    // wins, giving 2001:db8::1:0:0:1, and all zeros give just ::.
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        // No separator is written at the start or right after "::", whose colons already divide
        // the groups.
        if (i != 0 && i != best + best_len) out += ':';
        out += fmt::format("{:x}", groups[static_cast<std::size_t>(i)]);
    }
}

// Accepts only one or more ASCII digits, rejecting signs and spaces before from_chars runs. Values
// above 4294967295, e.g. "4294967296", fail in from_chars as out of range.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// IPv4 prints as a.b.c.d:port. IPv6 is bracketed, with a nonzero scope id appended after %, e.g.
// [::1]:80 or [fe80::1%2]:443.
std::string socket_addr_text(const SocketAddr& address) {
    std::string out;
    const auto ip = address.address();
    if (ip.is_v4()) {
        const auto b = ip.to_v4().to_bytes();
        out = fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
    } else {
        const auto v6 = ip.to_v6();
        out += '[';
        append_ipv6(out, v6.to_bytes());
        if (v6.scope_id() != 0) out += fmt::format("%{}", v6.scope_id());
        out += ']';
    }
    out += fmt::format(":{}", address.port());
    return out;
}

// Accepts a.b.c.d:port or [ipv6]:port, with an optional decimal scope id after % inside the
// brackets. Splitting at the last colon keeps an IPv6 address's own colons in the host part.
std::expected<SocketAddr, std::string> parse_socket_addr(std::string_view text) {
    const std::string_view invalid = "invalid socket address syntax";
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string(invalid));
    const auto port = parse_decimal_u32(text.substr(colon + 1));
    // The port must be decimal digits within 0 to 65535; "70000" is rejected.
    if (!port || *port > 0xffff) return std::unexpected(std::string(invalid));
    std::string_view host = text.substr(0, colon);
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') return std::unexpected(std::string(invalid));
        // Only the text between the brackets is parsed as IPv6; an unbracketed form such as ::1:80
        // falls to the IPv4 branch and fails there.
        host = host.substr(1, host.size() - 2);
        std::uint32_t scope = 0;
        if (const std::size_t percent = host.find('%'); percent != std::string_view::npos) {
            const auto parsed = parse_decimal_u32(host.substr(percent + 1));
            if (!parsed) return std::unexpected(std::string(invalid));
            scope = *parsed;
            host = host.substr(0, percent);
        }
        const std::string ip(host);
        asio::ip::address_v6::bytes_type bytes{};
        // inet_pton returns 1 only on a full match, and it writes network-order bytes, the order
        // that address_v6's bytes_type holds.
        if (ip.empty() || inet_pton(AF_INET6, ip.c_str(), bytes.data()) != 1) {
            return std::unexpected(std::string(invalid));
        }
        return SocketAddr(asio::ip::address_v6(bytes, scope), static_cast<std::uint16_t>(*port));
    }
    const std::string ip(host);
    asio::ip::address_v4::bytes_type bytes{};
    if (ip.empty() || inet_pton(AF_INET, ip.c_str(), bytes.data()) != 1)
        return std::unexpected(std::string(invalid));
    return SocketAddr(asio::ip::address_v4(bytes), static_cast<std::uint16_t>(*port));
}

// ---- operations ------------------------------------------------------------------------------------

namespace {

// One whole message of the family, read with room for 128 nested levels.
template <class T>
std::expected<T, json::Error> read_whole(std::string_view text) {
    json::Reader r(text, kMatchesReaderDepth);
    // Members a record skips count toward the nesting limit too.
    r.set_strict_skip(true);
    T out{};
    // Decoding must succeed and end() must accept what follows the value, so a valid message with
    // trailing data is still an error. In either failure the reader's recorded error is returned.
    if (!json::Codec<T>::decode(r, out) || !r.end()) return std::unexpected(r.take_error());
    return out;
}

template <class T>
std::optional<T> read_or_report(std::string_view text) {
    auto msg = read_whole<T>(text);
    if (msg) return std::move(*msg);
    // A failure is logged with the full received text and the error, and the caller only sees
    // nullopt.
    print_out("Can't deserialize JSON. Content: {}, Error: {}", text, msg.error().text());
    return std::nullopt;
}

template <class T>
std::expected<std::string, json::Error> write_message(const T& msg) {
    json::Writer w(false, 128);
    json::Codec<T>::encode(w, msg);
    // A codec that marks the writer failed, such as a ServerInstant outside the millisecond range,
    // surfaces here as writer_error.
    if (!w.ok()) return std::unexpected(json::writer_error());
    return w.take();
}

template <class T>
std::string write_or_cannot(const T& msg) {
    auto text = write_message(msg);
    // On failure the result is the kCannotSerialize text rather than a message, so these encoders
    // always return some string.
    if (!text) return std::string(json::kCannotSerialize);
    return std::move(*text);
}

template <class E>
std::string_view name_of(E e) {
    return json::detail::EnumTable<E>::name(e);
}

} // namespace

std::expected<std::string, json::Error> encode_handshake_hello(std::string_view token) {
    // The token is copied into a version-1 hello and written as one JSON text.
    return write_message(VersionedHandshakeHello{VersionedHandshakeHello::V1{V1Hello{std::string(token)}}});
}

std::expected<VersionedHandshakeResponse, json::Error> decode_handshake_response(std::string_view text) {
    return read_whole<VersionedHandshakeResponse>(text);
}

std::string encode_listings_reader_msg(const ListingsReaderMsgToServer& msg) {
    return write_or_cannot(msg);
}

std::string encode_listing_publish_msg(const ListingPublishMsgToServer& msg) {
    return write_or_cannot(msg);
}

std::optional<ListingsReaderMsgToClient> decode_listings_reader_msg(std::string_view text) {
    return read_or_report<ListingsReaderMsgToClient>(text);
}

std::optional<ListingPublishMsgToClient> decode_listing_publish_msg(std::string_view text) {
    return read_or_report<ListingPublishMsgToClient>(text);
}

// In these reverse directions, decoders of messages bound for the service return the json::Error,
// and encoders of its replies use the placeholder fallback.
std::expected<VersionedHandshakeHello, json::Error> decode_handshake_hello(std::string_view text) {
    return read_whole<VersionedHandshakeHello>(text);
}

std::string encode_handshake_response(const VersionedHandshakeResponse& response) {
    return write_or_cannot(response);
}

std::expected<ListingsReaderMsgToServer, json::Error>
decode_listings_reader_msg_to_server(std::string_view text) {
    return read_whole<ListingsReaderMsgToServer>(text);
}

std::string encode_listings_reader_msg_to_client(const ListingsReaderMsgToClient& msg) {
    return write_or_cannot(msg);
}

std::expected<ListingPublishMsgToServer, json::Error>
decode_listing_publish_msg_to_server(std::string_view text) {
    return read_whole<ListingPublishMsgToServer>(text);
}

std::string encode_listing_publish_msg_to_client(const ListingPublishMsgToClient& msg) {
    return write_or_cannot(msg);
}

std::string_view variant_name(AuthFailReason reason) {
    return name_of(reason);
}
std::string_view variant_name(ClientUnauthorizedReason reason) {
    return name_of(reason);
}
std::string_view variant_name(ListingHealth health) {
    return name_of(health);
}

// The monotonic clock first, then the wall clock.
static std::expected<ServerInstant, std::string_view> read_server_time(std::uint64_t millis) {
    // Both clocks are read on each call, so decoding the same millis twice can give instants that
    // differ by how far the two clocks drifted apart between the calls.
    const auto mono = ServerInstant::now();
    const auto wall = UnixTime::now();
    return server_time_to_instant(millis, mono, wall);
}

} // namespace quarvane::online

bool quarvane::json::Codec<quarvane::online::UnitValue>::decode(Reader& r, quarvane::online::UnitValue&) {
    return detail::stream_unit(r);
}

bool quarvane::json::Codec<quarvane::online::UnitValue>::decode(ValueDecoder& d, const Value& v,
                                                                quarvane::online::UnitValue&) {
    if (v.is_null()) return true;
    return d.fail_custom(msg::invalid_type(v.unexpected(), "unit"));
}

void quarvane::json::Codec<quarvane::online::UnitValue>::encode(Writer& w,
                                                                const quarvane::online::UnitValue&) {
    w.null();
}

void quarvane::json::Codec<quarvane::online::UnitValue>::debug(std::string& out,
                                                               const quarvane::online::UnitValue&) {
    out += "()";
}

bool quarvane::json::Codec<quarvane::online::SocketAddr>::decode(Reader& r,
                                                                 quarvane::online::SocketAddr& out) {
    // A socket address must arrive as a JSON string; a missing value reports end of input, and any
    // other token reports an invalid type.
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (c != '"') return r.peek_invalid_type("socket address");
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    auto parsed = quarvane::online::parse_socket_addr(s);
    if (!parsed) {
        r.fail_custom(std::move(parsed.error()));
        r.fix_position();
        return false;
    }
    out = *parsed;
    return true;
}

bool quarvane::json::Codec<quarvane::online::SocketAddr>::decode(ValueDecoder& d, const Value& v,
                                                                 quarvane::online::SocketAddr& out) {
    const auto* s = v.as_string();
    if (s == nullptr) return d.fail_custom(msg::invalid_type(v.unexpected(), "socket address"));
    auto parsed = quarvane::online::parse_socket_addr(*s);
    if (!parsed) return d.fail_custom(std::move(parsed.error()));
    out = *parsed;
    return true;
}

void quarvane::json::Codec<quarvane::online::SocketAddr>::encode(Writer& w,
                                                                 const quarvane::online::SocketAddr& v) {
    // Written as the same text that parse_socket_addr reads back.
    w.string(quarvane::online::socket_addr_text(v));
}

void quarvane::json::Codec<quarvane::online::SocketAddr>::debug(std::string& out,
                                                                const quarvane::online::SocketAddr& v) {
    out += quarvane::online::socket_addr_text(v);
}

bool quarvane::json::Codec<quarvane::online::ServerInstant>::decode(Reader& r,
                                                                    quarvane::online::ServerInstant& out) {
    // Read as a u64 count of Unix milliseconds and placed on the steady clock with the current
    // clock readings. An out-of-range result becomes a custom error carrying kInstantOutOfRange's
    // text.
    std::uint64_t millis = 0;
    if (!Codec<std::uint64_t>::decode(r, millis)) return false;
    auto instant = quarvane::online::read_server_time(millis);
    if (!instant) {
        r.fail_custom(std::string(instant.error()));
        r.fix_position();
        return false;
    }
    out = *instant;
    return true;
}

bool quarvane::json::Codec<quarvane::online::ServerInstant>::decode(ValueDecoder& d, const Value& v,
                                                                    quarvane::online::ServerInstant& out) {
    std::uint64_t millis = 0;
    if (!Codec<std::uint64_t>::decode(d, v, millis)) return false;
    auto instant = quarvane::online::read_server_time(millis);
    if (!instant) return d.fail_custom(std::string(instant.error()));
    out = *instant;
    return true;
}

void quarvane::json::Codec<quarvane::online::ServerInstant>::encode(
    Writer& w, const quarvane::online::ServerInstant& v) {
    // The monotonic clock first, then the wall clock.
    const auto mono = quarvane::online::ServerInstant::now();
    const auto wall = quarvane::online::UnixTime::now();
    // Encoding converts back to Unix milliseconds with fresh readings. A time before the epoch or
    // past the u64 millisecond range fails the writer instead of writing a number.
    auto millis = quarvane::online::instant_to_server_time(v, mono, wall);
    if (!millis) {
        w.set_failed();
        return;
    }
    w.u64(*millis);
}

void quarvane::json::Codec<quarvane::online::ServerInstant>::debug(std::string& out,
                                                                   const quarvane::online::ServerInstant& v) {
    out += fmt::format("Instant {{ secs: {}, nanos: {} }}", v.seconds, v.nanoseconds);
}

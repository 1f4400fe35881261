#pragma once

// Hole punching: bursts of datagrams from a QUIC endpoint's own UDP socket towards a peer behind a
// network address translator, so that the peer's translator lets its QUIC packets through.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

namespace quarvane::net {

inline constexpr std::size_t kHolepunchPayloadSize = 1200;

// Byte 0 is 0x40, bytes 8 to 15 the tag in ASCII padded with zeros (at most 8 bytes are used),
// every other byte random.
std::vector<std::uint8_t> make_holepunch_payload(std::string_view tag);

// How many datagrams a burst sends and the pause after each one.
struct HolepunchBurst {
    int count = 401;
    std::chrono::milliseconds interval{50};
};

// Sends `datagram` `burst.count` times to `target`, pausing `burst.interval` after each send. An
// IPv4 target is reached through its IPv4-mapped form when the socket is IPv6. Failed or short
// sends are reported on stderr and the burst goes on.
asio::awaitable<void> holepunch_burst(std::vector<std::uint8_t> datagram, asio::ip::udp::endpoint target,
                                      std::shared_ptr<asio::ip::udp::socket> socket,
                                      HolepunchBurst burst = {});

// Starts holepunch_burst as a detached task on the socket's executor and returns at once.
void socket_holepunch(const std::shared_ptr<asio::ip::udp::socket>& socket,
                      std::vector<std::uint8_t> datagram, const asio::ip::udp::endpoint& target,
                      HolepunchBurst burst = {});

// The port of the socket's local address; a socket that is not bound is a broken invariant.
std::uint16_t socket_local_port(const asio::ip::udp::socket& socket);

} // namespace quarvane::net

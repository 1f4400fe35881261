#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/net/varint.h"

namespace quarvane::net::testing {

// A UDP relay between one client and a server, on loopback: it can drop a share of the datagrams,
// swap neighbours to reorder them, or stop forwarding altogether (a vanished peer).
class UdpRelay : public std::enable_shared_from_this<UdpRelay> {
public:
    UdpRelay(const asio::any_io_executor& executor, std::uint16_t server_port)
        : socket_(executor, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)),
          server_(asio::ip::address_v4::loopback(), server_port) {}

    void start() { asio::co_spawn(socket_.get_executor(), run(shared_from_this()), asio::detached); }
    void stop() { socket_.close(); }

    std::uint16_t port() const { return socket_.local_endpoint().port(); }

    // Completes once the server has sent nothing for `lull`: what it sends next answers what the
    // client does then (an acknowledgement alone would wait for the ack delay).
    asio::awaitable<void>
    wait_for_server_lull(std::chrono::milliseconds lull = std::chrono::milliseconds(20)) {
        asio::steady_timer tick(socket_.get_executor());
        while (std::chrono::steady_clock::now() - last_from_server < lull) {
            tick.expires_after(std::chrono::milliseconds(5));
            co_await tick.async_wait(asio::use_awaitable);
        }
    }

    double drop_rate = 0.0;
    double reorder_rate = 0.0;
    bool blackhole = false;
    // The next this many datagrams from the server are dropped (one lost packet, placed exactly).
    std::uint64_t drop_next_from_server = 0;
    // The client's datagrams lose everything from their first 1-RTT packet on: its handshake
    // completes, and nothing it sends afterwards arrives (a peer that never makes its request).
    bool handshake_only_from_client = false;
    // Until then every datagram from the server is dropped: a path that goes quiet for a while, as
    // it does to a peer too busy to read its socket.
    std::chrono::steady_clock::time_point server_silent_until{};
    // When the last datagram from the server arrived.
    std::chrono::steady_clock::time_point last_from_server{};
    std::uint64_t forwarded = 0;
    std::uint64_t dropped = 0;

private:
    // The length of the long-header packets (Initial, Handshake) that open a datagram: the packets
    // coalesced in one datagram put those first, each with its length, and a 1-RTT packet, whose
    // short header carries none, last.
    static std::size_t handshake_prefix(std::span<const std::uint8_t> datagram) {
        std::size_t at = 0;
        while (at < datagram.size() && (datagram[at] & 0x80) != 0) {
            std::size_t p = at + 5; // first byte and version
            for (int cid = 0; cid < 2; ++cid) {
                if (p >= datagram.size()) return at;
                p += 1 + datagram[p];
            }
            if (((datagram[at] >> 4) & 0x3) == 0) { // Initial: a token comes first
                const auto token = decode_varint(datagram.subspan(std::min(p, datagram.size())));
                if (!token) return at;
                p += token->length + token->value;
            }
            const auto length = decode_varint(datagram.subspan(std::min(p, datagram.size())));
            if (!length) return at;
            at = std::min(datagram.size(), p + length->length + length->value);
        }
        return at;
    }

    asio::awaitable<void> run(std::shared_ptr<UdpRelay>) {
        std::vector<std::uint8_t> buffer(65536);
        std::mt19937 rng(12345);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        std::optional<std::pair<std::vector<std::uint8_t>, asio::ip::udp::endpoint>> held;
        for (;;) {
            asio::ip::udp::endpoint from;
            std::error_code ec;
            const std::size_t n = co_await socket_.async_receive_from(
                asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted || !socket_.is_open()) co_return;
            if (ec) continue;
            asio::ip::udp::endpoint to;
            if (from == server_) {
                last_from_server = std::chrono::steady_clock::now();
                if (!client_) continue;
                to = *client_;
            } else {
                client_ = from;
                to = server_;
            }
            if (from == server_ && drop_next_from_server > 0) {
                --drop_next_from_server;
                ++dropped;
                continue;
            }
            if (from == server_ && last_from_server < server_silent_until) {
                ++dropped;
                continue;
            }
            std::size_t size = n;
            if (from != server_ && handshake_only_from_client) {
                size = handshake_prefix({buffer.data(), n});
                if (size == 0) {
                    ++dropped;
                    continue;
                }
            }
            if (blackhole || chance(rng) < drop_rate) {
                ++dropped;
                continue;
            }
            if (!held && chance(rng) < reorder_rate) {
                held.emplace(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), to);
                continue;
            }
            socket_.send_to(asio::buffer(buffer.data(), size), to, 0, ec);
            ++forwarded;
            if (held) {
                socket_.send_to(asio::buffer(held->first), held->second, 0, ec);
                held.reset();
                ++forwarded;
            }
        }
    }

    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint server_;
    std::optional<asio::ip::udp::endpoint> client_;
};

} // namespace quarvane::net::testing

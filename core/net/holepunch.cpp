/*
 * Builds hole-punch datagrams and sends them in timed bursts from a shared UDP socket with asio
 * coroutines. socket_holepunch starts holepunch_burst detached on the socket's executor. The
 * coroutine holds its own shared_ptr to the socket, which keeps the socket open until the burst
 * ends. Send failures are only logged, so a burst always runs its full count.
 */
#include "core/net/holepunch.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gnutls/crypto.h>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"

namespace quarvane::net {

namespace {

std::string endpoint_text(const asio::ip::udp::endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint; // a.b.c.d:port or [v6]:port
    return out.str();
}

asio::ip::udp::endpoint burst_target(const asio::ip::udp::socket& socket,
                                     const asio::ip::udp::endpoint& requested) {
    std::error_code ec;
    const auto local = socket.local_endpoint(ec);
    if (ec || !local.address().is_v6() || !requested.address().is_v4()) return requested;
    const auto mapped = asio::ip::make_address_v6(asio::ip::v4_mapped, requested.address().to_v4());
    return asio::ip::udp::endpoint(mapped, requested.port());
}

} // namespace

// The whole datagram is filled with random bytes first, then the fixed bytes overwrite it. For
// example, tag "abc" puts 'a', 'b', 'c' in bytes 8 to 10 and zeros in 11 to 15. A tag longer than
// 8 bytes is cut to its first 8.
std::vector<std::uint8_t> make_holepunch_payload(std::string_view tag) {
    std::vector<std::uint8_t> datagram(kHolepunchPayloadSize);
    gnutls_rnd(GNUTLS_RND_NONCE, datagram.data(), datagram.size());
    datagram[0] = 0x40;
    std::fill(datagram.begin() + 8, datagram.begin() + 16, std::uint8_t{0});
    std::copy_n(tag.begin(), std::min<std::size_t>(tag.size(), 8), datagram.begin() + 8);
    return datagram;
}

asio::awaitable<void> holepunch_burst(std::vector<std::uint8_t> datagram, asio::ip::udp::endpoint target,
                                      std::shared_ptr<asio::ip::udp::socket> socket, HolepunchBurst burst) {
    print_out("Sending holepunch packets...");
    const auto to = burst_target(*socket, target);
    // The pause also follows the last send, so a default burst of 401 sends at 50 ms takes about
    // 401 × 50 = 20050 ms.
    asio::steady_timer pause(socket->get_executor());
    for (int i = 0; i < burst.count; ++i) {
        std::error_code ec;
        // redirect_error stores a failure in ec instead of throwing, so one failed send does not
        // end the coroutine.
        const std::size_t sent = co_await socket->async_send_to(
            asio::buffer(datagram), to, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            std::error_code local_ec;
            const auto local = socket->local_endpoint(local_ec);
            const std::string from = local_ec ? fmt::format("Err({})", local_ec.message())
                                              : fmt::format("Ok({})", endpoint_text(local));
            print_err("Failed to send a hole-punch packet from {} to {}: {}", from, endpoint_text(to),
                      ec.message());
        } else if (sent != datagram.size()) {
            print_err("Hole-punch packet sent length is {}, expected {}", sent, datagram.size());
        }
        pause.expires_after(burst.interval);
        std::error_code wait_ec;
        // An error from the wait is ignored and the loop continues with the next send.
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
    }
    print_out("Completed holepunch packets burst.");
}

void socket_holepunch(const std::shared_ptr<asio::ip::udp::socket>& socket,
                      std::vector<std::uint8_t> datagram, const asio::ip::udp::endpoint& target,
                      HolepunchBurst burst) {
    // Returns before any datagram is sent. The datagram is moved into the coroutine, and the
    // socket's shared ownership travels with it.
    asio::co_spawn(socket->get_executor(), holepunch_burst(std::move(datagram), target, socket, burst),
                   asio::detached);
}

// An unbound socket has no local address, which is treated as a broken invariant rather than
// returned as an error.
std::uint16_t socket_local_port(const asio::ip::udp::socket& socket) {
    std::error_code ec;
    const auto local = socket.local_endpoint(ec);
    if (ec) broken_invariant(fmt::format("UDP socket has no local address: {}", ec.message()));
    return local.port();
}

} // namespace quarvane::net

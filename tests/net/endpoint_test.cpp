#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include "core/net/quic_endpoint.h"
#include "core/net/tls.h"

namespace quarvane::net {
namespace {

using asio::ip::udp;

// A run of datagrams handed over in one call reaches a plain socket (which does not coalesce) as
// the same datagrams, in order, whether the kernel segments the run itself or the endpoint has to
// fall back to one send per datagram (a run longer than one segmented send may carry).
TEST(Endpoint, SegmentedSendsArriveAsTheSameDatagrams) {
    struct Case {
        const char* what;
        std::size_t count;
        std::size_t segment;
        std::size_t last;
    };
    const Case cases[] = {
        {"one datagram", 1, 1200, 1200},
        {"a run with a shorter last datagram", 10, 100, 37},
        {"a run of equal datagrams", 20, 1452, 1452},
        {"more datagrams than one segmented send carries", 130, 100, 100},
    };
    asio::io_context io;
    auto credentials = detail::TlsCredentials::client(false, std::nullopt);
    ASSERT_TRUE(credentials.has_value());
    auto endpoint =
        detail::Endpoint::bind(io.get_executor(), udp::endpoint(asio::ip::address_v4::loopback(), 0), false,
                               TransportSettings{}, *credentials);
    ASSERT_TRUE(endpoint.has_value());
    udp::socket receiver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    receiver.set_option(asio::socket_base::receive_buffer_size(1024 * 1024));
    receiver.non_blocking(true);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < c.count; ++i)
            data.insert(data.end(), i + 1 == c.count ? c.last : c.segment, static_cast<std::uint8_t>(i));
        EXPECT_EQ((*endpoint)->send_segments(data, c.segment, receiver.local_endpoint()), data.size());

        std::vector<std::uint8_t> buffer(65536);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (std::size_t i = 0; i < c.count;) {
            std::error_code ec;
            const std::size_t n = receiver.receive(asio::buffer(buffer), 0, ec);
            if (ec == asio::error::would_block) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "datagram " << i << " missing";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ASSERT_FALSE(ec) << ec.message();
            ASSERT_EQ(n, i + 1 == c.count ? c.last : c.segment) << "datagram " << i;
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_EQ(buffer[k], static_cast<std::uint8_t>(i)) << "datagram " << i << ", byte " << k;
            ++i;
        }
    }
    (*endpoint)->shutdown();
    io.run();
}

} // namespace
} // namespace quarvane::net

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/net/stream_state.h"

namespace quarvane::net::detail {
namespace {

// The send buffer against a plain copy of the stream: writes of every size, partial sends and
// acknowledgements in between. What gather() offers must be exactly the unsent bytes, and bytes
// handed out earlier (ngtcp2 keeps the pointers until they are acknowledged) must stay where they
// were while later writes land.
TEST(StreamState, SendBufferOffersExactlyTheUnsentBytesAndKeepsSentOnesInPlace) {
    asio::io_context io;
    StreamState s(io.get_executor(), 0);
    std::mt19937 random(7);
    std::vector<std::uint8_t> stream;
    struct Handed {
        const std::uint8_t* at;
        std::uint64_t offset;
        std::size_t len;
    };
    std::vector<Handed> handed; // sent, not yet acknowledged

    const auto write = [&](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        s.append(bytes);
    };
    const std::size_t sizes[] = {1, 8, 64, 1000, 4095, 4096, 4097, 70'000, 200'000};
    for (int round = 0; round < 400; ++round) {
        write(sizes[random() % std::size(sizes)]);
        ASSERT_EQ(s.tx_end, stream.size());

        // Send some of what is offered: all of it may be asked for, or only a packet's worth.
        ngtcp2_vec vec[16];
        const std::uint64_t enough = random() % 2 == 0 ? UINT64_MAX : 1 + random() % 1500;
        const std::size_t count = s.gather(vec, std::size(vec), enough);
        std::uint64_t offered = 0;
        for (std::size_t i = 0; i < count; ++i)
            offered += vec[i].len;
        if (count < std::size(vec)) {
            ASSERT_GE(offered, std::min(s.tx_end - s.tx_sent, enough)) << "unsent bytes not offered";
        }
        std::uint64_t offset = s.tx_sent;
        // Mostly a packet's worth; now and then all that is offered, so the sender catches up.
        std::size_t budget = random() % 4 == 0 ? SIZE_MAX : 1 + random() % 3000;
        for (std::size_t i = 0; i < count && budget > 0; ++i) {
            ASSERT_LE(offset + vec[i].len, stream.size());
            for (std::size_t k = 0; k < vec[i].len; ++k)
                ASSERT_EQ(vec[i].base[k], stream[offset + k]) << "offset " << offset + k;
            const std::size_t take = std::min(budget, vec[i].len);
            handed.push_back({vec[i].base, offset, take});
            offset += take;
            budget -= take;
        }
        s.tx_sent = offset;
        // All sent (a finished stream still gathers for its FIN): nothing is offered, and the next
        // write is.
        if (s.tx_sent == s.tx_end) {
            ASSERT_EQ(s.gather(vec, std::size(vec)), 0u);
        }

        // Acknowledge a prefix of what was sent now and then.
        if (random() % 3 == 0) {
            const std::uint64_t acked = s.tx_acked + (s.tx_sent - s.tx_acked) * (random() % 4) / 3;
            s.acked_up_to(acked);
            std::erase_if(handed, [&](const Handed& h) { return h.offset + h.len <= acked; });
        }
        for (const Handed& h : handed) {
            for (std::size_t k = 0; k < h.len; ++k)
                ASSERT_EQ(h.at[k], stream[h.offset + k]) << "sent byte at " << h.offset + k << " moved";
        }
    }
}

// The receive buffer against a plain copy of the stream: appends of every size, with views, copies
// and drops in between. What it holds is always the stream's unread bytes in order; a byte already
// received stays where it is while later bytes arrive (a growing buffer that moved them would copy
// everything it holds again and again); and a buffer read to the end holds no chunk.
TEST(StreamState, ReceiveBufferHoldsTheUnreadBytesInPlace) {
    RecvBuffer rx;
    std::mt19937 random(11);
    std::vector<std::uint8_t> unread;
    const std::size_t sizes[] = {1, 7, 100, 1023, 1024, 1025, 16'000, 65'536, 70'000, 300'000};
    for (int round = 0; round < 300; ++round) {
        const std::uint8_t* first = rx.empty() ? nullptr : rx.front(1).data();
        std::vector<std::uint8_t> bytes(sizes[random() % std::size(sizes)]);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        rx.append(bytes);
        unread.insert(unread.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(rx.size(), unread.size());
        if (first) {
            ASSERT_EQ(rx.front(1).data(), first) << "bytes held moved as more arrived";
        }

        // A view of a header's length, which may span chunks.
        const std::size_t look = random() % (StreamState::kMaxRxView + 1);
        const auto view = rx.front(look);
        ASSERT_EQ(view.size(), std::min(look, unread.size()));
        ASSERT_TRUE(std::equal(view.begin(), view.end(), unread.begin()));

        std::vector<std::uint8_t> copy(random() % 200'000);
        const std::size_t copied = rx.copy_to(copy);
        ASSERT_EQ(copied, std::min(copy.size(), unread.size()));
        ASSERT_TRUE(
            std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(copied), unread.begin()));

        const std::size_t taken = random() % 3 == 0 ? unread.size() : random() % (unread.size() + 1);
        rx.drop(taken);
        unread.erase(unread.begin(), unread.begin() + static_cast<std::ptrdiff_t>(taken));
        ASSERT_EQ(rx.size(), unread.size());
        if (unread.empty()) {
            ASSERT_EQ(rx.chunk_count(), 0u) << "a buffer read to the end still holds memory";
        }
    }
}

} // namespace
} // namespace quarvane::net::detail

#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <ngtcp2/ngtcp2.h>

#include "core/net/capsule.h"
#include "core/net/h3.h"
#include "core/net/notifier.h"
#include "core/net/recv_buffer.h"

namespace quarvane::net::detail {

// What a stream carries, as far as HTTP/3 and WebTransport are concerned.
enum class StreamRole {
    Unclassified,  // a peer's stream whose type or signal has not arrived yet
    PeerControl,   // the peer's HTTP/3 control stream
    Discard,       // QPACK streams and refused streams: bytes are taken and dropped
    RequestServer, // server: a request stream carrying the CONNECT
    ConnectServer, // server: an answered CONNECT stream (the session's own stream)
    ConnectClient, // client: our CONNECT stream, waiting for or past its answer
    OwnControl,    // our control stream
    WebTransport,  // a WebTransport bidirectional stream, bytes belong to the application
};

// Both directions of one QUIC stream, shared between the connection and the application's halves.
struct StreamState {
    StreamState(const asio::any_io_executor& executor, std::int64_t stream_id)
        : id(stream_id), readable(executor), writable(executor) {}

    std::int64_t id;
    StreamRole role = StreamRole::Unclassified;
    std::uint64_t session_id = 0;

    // Receive side: bytes delivered in order by ngtcp2, not yet consumed.
    RecvBuffer rx;
    // The receive window the peer has on this stream, and the bytes read since credit last went
    // back to it (Connection::consume).
    std::uint64_t rx_window = 0;
    std::uint64_t rx_unreturned = 0;
    bool rx_fin = false;
    std::optional<std::uint64_t> rx_reset;
    std::uint64_t rx_skip = 0; // payload bytes of an ignored HTTP/3 frame still to drop
    // A session's CONNECT stream: payload bytes of the current DATA frame still to come, and the
    // capsules they carry.
    std::uint64_t rx_data_left = 0;
    std::unique_ptr<h3::CapsuleReader> capsules;

    // Send side: chunks from stream offset tx_front_offset on, kept until acknowledged. ngtcp2 holds
    // pointers into them until then, so a chunk never reallocates: it gets its capacity when made
    // and is only filled up to it. Chunks are small enough to come from the heap's free lists rather
    // than fresh pages.
    std::deque<std::vector<std::uint8_t>> tx;
    // Acknowledged full-size chunks, emptied, for the next writes: a bulk send reuses the same few
    // chunks instead of taking fresh pages from the heap for every 64 KiB. Released once everything
    // sent is acknowledged, so an idle stream holds none.
    std::vector<std::vector<std::uint8_t>> tx_spare;
    std::uint64_t tx_front_offset = 0;
    // The chunk holding the first unsent byte (or the last chunk), and its stream offset.
    std::size_t tx_cursor = 0;
    std::uint64_t tx_cursor_offset = 0;
    std::uint64_t tx_acked = 0;
    std::uint64_t tx_sent = 0;
    std::uint64_t tx_end = 0;
    bool fin_requested = false;
    bool fin_sent = false;
    bool tx_blocked = false;
    std::optional<std::uint64_t> tx_stopped;

    bool closed = false;        // ngtcp2 has closed both directions
    bool in_send_queue = false; // listed in the connection's queue of streams with something to send

    Notifier readable;
    Notifier writable;

    // The longest run of received bytes a parser of the HTTP/3 layer needs at once: a HEADERS or
    // SETTINGS frame whole, with its header.
    static constexpr std::size_t kMaxRxView = h3::kMaxControlFrame + 16;

    std::size_t rx_available() const { return rx.size(); }
    // The first unread bytes as one run, as far as kMaxRxView.
    std::span<const std::uint8_t> rx_view() { return rx.front(kMaxRxView); }
    void rx_drop(std::size_t n) { rx.drop(n); }

    bool has_unsent() const { return tx_sent < tx_end || (fin_requested && !fin_sent); }

    static constexpr std::size_t kTxChunkMin = 4 * 1024;
    static constexpr std::size_t kTxChunkMax = 64 * 1024;
    static constexpr std::size_t kTxSpareMax = 16;

    void append(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (tx.empty() || tx.back().size() == tx.back().capacity()) {
                const std::size_t capacity = std::clamp(bytes.size(), kTxChunkMin, kTxChunkMax);
                if (capacity == kTxChunkMax && !tx_spare.empty()) {
                    tx.push_back(std::move(tx_spare.back()));
                    tx_spare.pop_back();
                } else {
                    tx.emplace_back().reserve(capacity);
                }
            }
            auto& chunk = tx.back();
            const std::size_t n = std::min(bytes.size(), chunk.capacity() - chunk.size());
            chunk.insert(chunk.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            tx_end += n;
        }
    }

    // Up to `max` vectors covering the unsent bytes, or at least `enough` of them: a packet takes
    // little more than a chunk, and every vector offered costs the packet writer a look.
    std::size_t gather(ngtcp2_vec* out, std::size_t max, std::uint64_t enough = UINT64_MAX) {
        // Only the last chunk can still grow, so the cursor never moves past it.
        while (tx_cursor + 1 < tx.size() && tx_cursor_offset + tx[tx_cursor].size() <= tx_sent) {
            tx_cursor_offset += tx[tx_cursor].size();
            ++tx_cursor;
        }
        std::size_t count = 0;
        std::uint64_t offset = tx_cursor_offset;
        std::uint64_t gathered = 0;
        for (std::size_t i = tx_cursor; i < tx.size() && count < max && gathered < enough; ++i) {
            auto& chunk = tx[i];
            const std::uint64_t end = offset + chunk.size();
            if (end > tx_sent) {
                const std::size_t skip = tx_sent > offset ? static_cast<std::size_t>(tx_sent - offset) : 0;
                out[count].base = chunk.data() + skip;
                out[count].len = chunk.size() - skip;
                gathered += out[count].len;
                ++count;
            }
            offset = end;
        }
        return count;
    }

    void acked_up_to(std::uint64_t offset) {
        if (offset > tx_acked) tx_acked = offset;
        while (!tx.empty() && tx_front_offset + tx.front().size() <= tx_acked) {
            tx_front_offset += tx.front().size();
            if (tx.front().capacity() == kTxChunkMax && tx_spare.size() < kTxSpareMax) {
                tx_spare.push_back(std::move(tx.front()));
                tx_spare.back().clear();
            }
            tx.pop_front();
            if (tx_cursor > 0) {
                --tx_cursor;
            } else {
                tx_cursor_offset = tx_front_offset;
            }
        }
        if (tx.empty()) tx_spare.clear();
    }
};

} // namespace quarvane::net::detail

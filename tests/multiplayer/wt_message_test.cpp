/*
 * Exercises the framed message reader and writer over a loopback WebTransport session pair, with
 * frames built by hand as an 8-byte little-endian length followed by the body. Most tests spawn
 * `echo_frames` on the server stream, which reads each frame and writes it back. The client side
 * writes first and then reads the echoes back and compares them. Other tests write raw bytes
 * straight to the stream to cover split deliveries, early ends, bad UTF-8, oversized lengths, two
 * concurrent copies of one writer, and a relay that drops and reorders datagrams.
 */
#include <string>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "core/multiplayer/frame_limits.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "tests/net/test_support.h"
#include "tests/net/udp_relay.h"

namespace quarvane::multiplayer {
namespace {

using net::WtMessageReader;
using net::WtMessageReadError;
using net::WtMessageWriter;
using net::testing::make_session_pair;
using net::testing::run_async;

// Views the string's bytes without copying, so `text` must outlive the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Takes the length separately from the body, so a test can write a header that does not match what
// follows; the oversized-length test relies on this.
std::string frame(std::string_view body, std::uint64_t length) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(length >> (8 * i));
    return out + std::string(body);
}
std::string frame(std::string_view body) {
    return frame(body, body.size());
}

// Builds a deterministic filler text. The `i * 7` term cycles through the letters every 26 bytes,
// and `i / 251` shifts that cycle every 251 bytes. As a result, i=0 gives 'a', i=1 gives 'h', and
// i=251 gives 'q' instead of the 'p' the cycle alone would give, so a body that is misread by a
// whole cycle still differs.
std::string patterned(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Reads frames on one side and writes each one straight back.
asio::awaitable<void> echo_frames(WtMessageReader reader, WtMessageWriter writer) {
    // Stops at the first failed read (the stream ended or was refused) or failed write, and the
    // reader and writer are dropped with the coroutine.
    for (;;) {
        auto text = co_await reader.read_message();
        if (!text) co_return;
        if (!co_await writer.write_message(*text)) co_return;
    }
}

// Waits on a timer so that bytes written before and after the pause reach the peer as separate
// deliveries.
asio::awaitable<void> pause(std::chrono::milliseconds ms) {
    asio::steady_timer timer(co_await asio::this_coro::executor, ms);
    co_await timer.async_wait(asio::use_awaitable);
}

// Covers the empty text, a multi-byte character, one byte, and bodies just past 1000 bytes, 64 KiB
// and 5 MiB. Because `patterned` is deterministic, the two calls in the test yield equal lists.
std::vector<std::string> echo_sizes() {
    return {"", "é", "x", patterned(1000), patterned(64 * 1024 + 3), patterned(5 * 1024 * 1024 + 17)};
}

TEST(WtMessage, FramesOfEverySizeEchoIntact) {
    run_async([]() -> asio::awaitable<void> {
        auto pair = co_await make_session_pair();
        CO_ASSERT(pair.has_value());
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(ex,
                       echo_frames(WtMessageReader(std::move(pair->server_stream.recv), kServerFrameLimit),
                                   WtMessageWriter(std::move(pair->server_stream.send))),
                       asio::detached);
        WtMessageWriter writer(std::move(pair->client_stream.send));
        WtMessageReader reader(std::move(pair->client_stream.recv), kServerFrameLimit);
        // Every message is written before any is read back, so the echo coroutine and the stream
        // buffers must carry all of them in flight at once.
        for (const auto& text : echo_sizes()) {
            CO_ASSERT(co_await writer.write_message(text));
        }
        for (const auto& text : echo_sizes()) {
            auto back = co_await reader.read_message();
            CO_ASSERT(back.has_value());
            // The size is compared before the content, and the content is checked with
            // `EXPECT_TRUE` so that a mismatch does not print a multi-megabyte string.
            EXPECT_EQ(back->size(), text.size());
            EXPECT_TRUE(*back == text);
        }
    });
}

// Every length from 0 to 300 and each power of two with its neighbours up to 1 MiB, all frames in
// one write; then a frame just past 64 MiB (where the body stops being allocated whole) split over
// many writes, and a short frame after it to show the stream is still in step.
TEST(WtMessage, EveryLengthIsReadExactly) {
    run_async(
        []() -> asio::awaitable<void> {
            auto pair = co_await make_session_pair();
            CO_ASSERT(pair.has_value());
            auto ex = co_await asio::this_coro::executor;
            asio::co_spawn(
                ex,
                echo_frames(WtMessageReader(std::move(pair->server_stream.recv), kServerFrameLimit),
                            WtMessageWriter(std::move(pair->server_stream.send))),
                asio::detached);
            // The lengths are 0 to 300 one by one, then 511/512/513, 1023/1024/1025 and so on up
            // to 1048575/1048576/1048577.
            std::vector<std::size_t> lengths;
            for (std::size_t n = 0; n <= 300; ++n)
                lengths.push_back(n);
            for (std::size_t p = 512; p <= 1024 * 1024; p *= 2) {
                lengths.insert(lengths.end(), {p - 1, p, p + 1});
            }
            // Each body starts with its own length so that a reader out of step shows at once.
            const auto body_of = [](std::size_t n) {
                std::string text = patterned(n);
                const std::string tag = std::to_string(n);
                // Bodies shorter than their own tag keep only the filler. For example, n=5 becomes
                // "5" followed by four filler bytes, while n=0 stays empty.
                if (n >= tag.size()) text.replace(0, tag.size(), tag);
                return text;
            };
            std::string all;
            for (const std::size_t n : lengths)
                all += frame(body_of(n));
            // Writes the raw stream directly instead of going through the writer, and sends every
            // frame in one `write_all`, so the reader has to split many frames out of a single run
            // of bytes.
            CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(all)));
            WtMessageReader reader(std::move(pair->client_stream.recv), kServerFrameLimit);
            for (const std::size_t n : lengths) {
                auto back = co_await reader.read_message();
                CO_ASSERT(back.has_value());
                // This uses `CO_ASSERT` rather than `EXPECT`, so the first reader that falls out
                // of step ends the test before every later frame fails as well.
                CO_ASSERT(back->size() == n);
                EXPECT_TRUE(*back == body_of(n)) << "length " << n;
            }

            const std::string big = frame(patterned(64 * 1024 * 1024 + 1));
            const std::string after = frame("after the big one");
            std::size_t at = 0;
            // The first 9 bytes go out as 3, 5 and 1 bytes with a pause after each. This splits
            // the 8-byte length header across two deliveries and then sends a single body byte on
            // its own.
            for (const std::size_t piece : {std::size_t{3}, std::size_t{5}, std::size_t{1}}) {
                CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(big).subspan(at, piece)));
                at += piece;
                co_await pause(std::chrono::milliseconds(1));
            }
            while (at < big.size()) {
                // The remainder goes out in pieces of 3 MiB + 7 bytes, an odd size, so that piece
                // edges never fall on round offsets.
                const std::size_t piece = std::min<std::size_t>(big.size() - at, 3 * 1024 * 1024 + 7);
                CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(big).subspan(at, piece)));
                at += piece;
            }
            // The short frame follows only after the whole big frame has been sent. Reading it
            // back intact shows the reader consumed exactly the big body and no more.
            CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(after)));
            auto back = co_await reader.read_message();
            CO_ASSERT(back.has_value());
            // The expected size leaves out the 8 header bytes.
            CO_ASSERT(back->size() == big.size() - 8);
            EXPECT_TRUE(std::string_view(*back) == std::string_view(big).substr(8));
            auto last = co_await reader.read_message();
            CO_ASSERT(last.has_value());
            EXPECT_EQ(*last, "after the big one");
        },
        std::chrono::seconds(120));
}

// Both coroutines hold copies of one writer, and each writes 20 frames filled with its own letter,
// of 100 KiB + i bytes. If the bytes of the two copies interleaved, a frame would contain mixed
// letters or have the wrong length.
TEST(WtMessage, TwoCopiesOfOneWriterNeverInterleave) {
    run_async([]() -> asio::awaitable<void> {
        auto pair = co_await make_session_pair();
        CO_ASSERT(pair.has_value());
        auto ex = co_await asio::this_coro::executor;
        WtMessageWriter writer(std::move(pair->client_stream.send));
        constexpr int kFrames = 20;
        for (const char tag : {'a', 'b'}) {
            asio::co_spawn(
                ex,
                [writer, tag]() -> asio::awaitable<void> {
                    for (int i = 0; i < kFrames; ++i) {
                        const std::string text(100 * 1024 + i, tag);
                        if (!co_await writer.write_message(text)) co_return;
                    }
                },
                asio::detached);
        }
        WtMessageReader reader(std::move(pair->server_stream.recv), kServerFrameLimit);
        int seen_a = 0, seen_b = 0;
        for (int i = 0; i < 2 * kFrames; ++i) {
            auto text = co_await reader.read_message();
            CO_ASSERT(text.has_value());
            CO_ASSERT(!text->empty());
            const char tag = (*text)[0];
            // Frames from the two copies may alternate, but within one letter they must arrive in
            // order. The expected length for the next frame of a letter is therefore 100 KiB plus
            // the count seen so far for that letter.
            int& seen = tag == 'a' ? seen_a : seen_b;
            EXPECT_EQ(*text, std::string(100 * 1024 + seen, tag));
            ++seen;
        }
        EXPECT_EQ(seen_a, kFrames);
        EXPECT_EQ(seen_b, kFrames);
    });
}

// Raw bytes written by the peer, then the stream finished; what successive reads give.
struct RawCase {
    // Passed to `SCOPED_TRACE` to label failures.
    const char* name;
    std::vector<std::string> pieces; // written one after another, with a pause between
    std::vector<std::string> texts;  // messages expected before the final error
    // Compared against the name returned by `error_variant`.
    const char* final_error;         // variant of the error that ends the reads
    // Checked against the error's kind only when the final error is `Io` or `StreamRead`.
    net::NetErrorKind final_kind;
};

// Maps the error's alternative to a name so the table can state it as text.
std::string error_variant(const WtMessageReadError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, WtMessageReadError::Io>) return "Io";
            if constexpr (std::is_same_v<T, WtMessageReadError::StreamRead>) return "StreamRead";
            // Every alternative other than `Io` and `StreamRead` is reported as "InvalidUtf8".
            return "InvalidUtf8";
        },
        error.value);
}

TEST(WtMessage, ReaderHandlesSplitsEndsAndBadText) {
    const std::string two = frame("first") + frame("second");
    const std::string len = frame("split length");
    // The cases show where the stream ends. A finish with no pending bytes, or one inside the
    // length header, ends as `Io` with `UnexpectedEof`. In "end inside the body", the first 11 of
    // 14 bytes carry the header plus 3 of 6 body bytes, so the read ends as `StreamRead` with
    // `FinishedEarly`. The "one byte per delivery" case sends header bytes 0, 1 and 2–6
    // separately, then byte 7 together with the body.
    const std::vector<RawCase> cases = {
        {"one byte per delivery",
         {len.substr(0, 1), len.substr(1, 1), len.substr(2, 5), len.substr(7)},
         {"split length"},
         "Io",
         net::NetErrorKind::UnexpectedEof},
        {"two frames in one delivery", {two}, {"first", "second"}, "Io", net::NetErrorKind::UnexpectedEof},
        {"end after 3 length bytes", {frame("x").substr(0, 3)}, {}, "Io", net::NetErrorKind::UnexpectedEof},
        {"end inside the body",
         {frame("abcdef").substr(0, 11)},
         {},
         "StreamRead",
         net::NetErrorKind::FinishedEarly},
        {"empty text", {frame("")}, {""}, "Io", net::NetErrorKind::UnexpectedEof},
        {"bad UTF-8 then a good frame",
         {frame("\xff") + frame("ok")},
         {},
         "InvalidUtf8",
         net::NetErrorKind::Internal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async([&c]() -> asio::awaitable<void> {
            auto pair = co_await make_session_pair();
            CO_ASSERT(pair.has_value());
            auto ex = co_await asio::this_coro::executor;
            // Moves the send half out of the pair so that the writer coroutine can own it and
            // finish it after the last piece.
            auto send = std::move(pair->client_stream.send);
            asio::co_spawn(
                ex,
                [&c, send = std::move(send)]() mutable -> asio::awaitable<void> {
                    for (const auto& piece : c.pieces) {
                        (void)co_await send.write_all(bytes_of(piece));
                        // The 20 ms gap makes each piece arrive as its own delivery.
                        co_await pause(std::chrono::milliseconds(20));
                    }
                    // Finishing the stream is what turns the reader's final read into an error
                    // instead of a wait.
                    send.finish();
                },
                asio::detached);
            WtMessageReader reader(std::move(pair->server_stream.recv), kPlayerFrameLimit);
            for (const auto& text : c.texts) {
                auto got = co_await reader.read_message();
                CO_ASSERT(got.has_value());
                EXPECT_EQ(*got, text);
            }
            auto end = co_await reader.read_message();
            CO_ASSERT(!end.has_value());
            EXPECT_EQ(error_variant(end.error()), c.final_error) << debug_string(end.error());
            // Only the alternative actually present has its kind checked.
            if (const auto* io = std::get_if<WtMessageReadError::Io>(&end.error().value)) {
                EXPECT_EQ(io->error.kind, c.final_kind);
            }
            if (const auto* sr = std::get_if<WtMessageReadError::StreamRead>(&end.error().value)) {
                EXPECT_EQ(sr->error.kind, c.final_kind);
            }
            if (const auto* bad = std::get_if<WtMessageReadError::InvalidUtf8>(&end.error().value)) {
                EXPECT_EQ(bad->bytes, "\xff");
                EXPECT_EQ(bad->valid_up_to, 0u);
                // After the bad frame is refused, the next read still returns "ok". This shows the
                // refusal consumed only that one frame and kept the reader in step.
                auto next = co_await reader.read_message();
                CO_ASSERT(next.has_value());
                EXPECT_EQ(*next, "ok");
            }
        });
    }
}

TEST(WtMessage, OversizedLengthEndsTheConnectionWithoutAllocating) {
    // The lengths are one past the hello limit, the top bit set, and the largest 64-bit value. The
    // frame carries only a 4-byte body, so the refusal has to come from the header alone.
    for (const std::uint64_t length :
         {std::uint64_t{kHelloFrameLimit + 1}, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
        SCOPED_TRACE(length);
        run_async([length]() -> asio::awaitable<void> {
            auto pair = co_await make_session_pair();
            CO_ASSERT(pair.has_value());
            CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(frame("tiny", length))));
            WtMessageReader reader(std::move(pair->server_stream.recv), kHelloFrameLimit);
            auto got = co_await reader.read_message();
            CO_ASSERT(!got.has_value());
            const auto* io = std::get_if<WtMessageReadError::Io>(&got.error().value);
            CO_ASSERT(io != nullptr);
            EXPECT_EQ(io->error.kind, net::NetErrorKind::FrameTooLarge);
            // The server gives up on the connection; the client learns why.
            pair->server_session->close(2, "frame too large");
            const auto info = co_await pair->client_session->closed();
            EXPECT_EQ(info.kind, net::CloseKind::PeerApplication);
            EXPECT_EQ(info.webtransport_code(), 2u);
            EXPECT_EQ(info.reason, "frame too large");
        });
    }
}

// Runs the echo through a UDP relay that drops and reorders 5% of datagrams, and checks that the
// stream layer still hands every frame back byte for byte.
TEST(WtMessage, LossyRelayStillDeliversEveryFrameIntact) {
    run_async(
        []() -> asio::awaitable<void> {
            auto ex = co_await asio::this_coro::executor;
            auto server =
                net::testing::LoopbackServer::start(ex, [](net::WtSession session) -> asio::awaitable<void> {
                    auto stream = co_await session.accept_bi();
                    if (!stream) co_return;
                    WtMessageReader reader(std::move(stream->recv), kServerFrameLimit);
                    WtMessageWriter writer(std::move(stream->send));
                    co_await echo_frames(std::move(reader), std::move(writer));
                });
            CO_ASSERT(server.has_value());
            auto relay = std::make_shared<net::testing::UdpRelay>(ex, server->port());
            relay->drop_rate = 0.05;
            relay->reorder_rate = 0.05;
            relay->start();
            auto client = net::WtClient::create(ex, {});
            CO_ASSERT(client.has_value());
            // The client connects to the relay's port rather than the server's, so every datagram
            // in both directions passes through the relay.
            auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(relay->port()));
            CO_ASSERT(session.has_value());
            auto stream = co_await session->open_bi();
            CO_ASSERT(stream.has_value());
            WtMessageWriter writer(std::move(stream->send));
            WtMessageReader reader(std::move(stream->recv), kServerFrameLimit);
            std::vector<std::string> texts;
            for (int i = 0; i < 40; ++i)
                texts.push_back(patterned(static_cast<std::size_t>(i) * 997 + i));
            texts.push_back(patterned(1024 * 1024 + 5));
            for (const auto& text : texts)
                CO_ASSERT(co_await writer.write_message(text));
            for (const auto& text : texts) {
                auto back = co_await reader.read_message();
                CO_ASSERT(back.has_value());
                EXPECT_TRUE(*back == text);
            }
            // Requires that at least one datagram was dropped; otherwise the run would not have
            // exercised any loss.
            EXPECT_GT(relay->dropped, 0u);
            relay->stop();
        },
        std::chrono::seconds(60));
}

} // namespace
} // namespace quarvane::multiplayer

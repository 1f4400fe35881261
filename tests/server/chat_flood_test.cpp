// One player floods chat lines over the real endpoint and state loop while honest players read theirs
// at the pace of a slow link.
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/multiplayer/game_msg.h"
#include "tests/net/test_support.h"
#include "tests/server/endpoint_harness.h"
#include "tests/server/loop_harness.h"

namespace quarvane::server::testing {
namespace {

using net::testing::run_async;

std::string chat(std::string text) {
    return multiplayer::encode_game_msg_to_server(
        multiplayer::GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{std::move(text)}});
}

TEST(ChatFlood, TheHonestPlayersStayAndTheFloodIsLimited) {
    LoopHarness loop;
    ::testing::internal::CaptureStdout();
    run_async(
        [&loop]() -> asio::awaitable<void> {
            auto ex = co_await asio::this_coro::executor;
            Harness h;
            // Beside a flood that nobody limited, the readers' unwritten texts would pass this at once.
            h.options.outbound_budget_bytes = 2 * 1024 * 1024;
            h.loop_events = loop.events;
            CO_ASSERT(co_await h.start());
            auto joined_reader = co_await join_game(h, "127.0.0.2", "Reader");
            CO_ASSERT(joined_reader.has_value());
            auto joined_flooder = co_await join_game(h, "127.0.0.3", "Flooder");
            CO_ASSERT(joined_flooder.has_value());
            // Shared with the reading tasks, which may outlive this body.
            auto reader = std::make_shared<Player>(std::move(*joined_reader));
            auto flooder = std::make_shared<Player>(std::move(*joined_flooder));

            // The reader takes a frame every 2 ms and watches for its own line.
            auto heard_own = std::make_shared<bool>(false);
            asio::co_spawn(
                ex,
                [player = reader, heard_own]() -> asio::awaitable<void> {
                    while (auto frame = co_await player->reader->read_message()) {
                        if (*frame == "{\"Meta\":{\"ChatMsg\":\"still here\"}}") *heard_own = true;
                        co_await pause(milliseconds(2));
                    }
                },
                asio::detached);
            asio::co_spawn(
                ex,
                [player = flooder]() -> asio::awaitable<void> {
                    while (co_await player->reader->read_message()) {
                    }
                },
                asio::detached);

            // 100 lines of 60 KiB (6 MB to every player), as fast as the stream takes them.
            const std::string line = chat(std::string(60 * 1024, 'f'));
            for (int i = 0; i < 100; ++i)
                CO_ASSERT(co_await flooder->writer->write_message(line));
            CO_ASSERT(co_await reader->writer->write_message(chat("still here")));
            for (int waited = 0; !*heard_own && waited < 2000; ++waited)
                co_await pause(milliseconds(10));
            EXPECT_TRUE(*heard_own);
            EXPECT_FALSE(reader->session->close_info().has_value()) << "the honest reader was disconnected";
            h.cancel.cancel();
        },
        std::chrono::seconds(60));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Dropping a chat line of 61440 bytes from player "), std::string::npos);
}

} // namespace
} // namespace quarvane::server::testing

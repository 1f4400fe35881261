// A hostile player beside two honest ones, over the real endpoint and state loop: whatever the hostile
// one does, the honest ones stay connected, hear each other, and hear nothing they did not ask for.
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/multiplayer/game_msg.h"
#include "tests/base/unread_stdout.h"
#include "tests/net/test_support.h"
#include "tests/server/endpoint_harness.h"
#include "tests/server/loop_harness.h"

namespace quarvane::server::testing {
namespace {

using multiplayer::ControlEventMsg;
using multiplayer::GameMsgToServer;
using net::testing::run_async;
using Frames = std::vector<std::string>;

// Encodes a chat line as a frame a client sends, through the game's own encoder, so the server
// decodes it as any player's chat.
std::string chat(std::string text) {
    return multiplayer::encode_game_msg_to_server(
        GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{std::move(text)}});
}

// Encodes one control event as a client frame; the hostile acts use it for their subscriptions and
// edits.
std::string control(ControlEventMsg msg) {
    return multiplayer::encode_game_msg_to_server(GameMsgToServer::Control{std::move(msg)});
}

// Builds by hand the frame the server broadcasts for a chat line. The text goes in unescaped, so
// this matches only texts with no quote, backslash or control byte, such as "honest 0" or "hostile
// done".
std::string chat_frame(const std::string& text) {
    return "{\"Meta\":{\"ChatMsg\":\"" + text + "\"}}";
}

// Matches a whole frame exactly; a frame that merely contains the text does not count.
bool holds(const Frames& frames, const std::string& frame) {
    return std::ranges::find(frames, frame) != frames.end();
}

// Plays the simulation behind an endpoint: every subscription its players' slots send is answered
// with a large reachability table for its tile, delivered to the loop as the fan-outs deliver it, as a
// city with a wide transit network would answer it.
class AnsweringSimulation {
public:
    // `control` and `loop` are captured by reference and must outlive this object. Inside the test
    // it is built after `h` and `loop` and destroyed before them.
    AnsweringSimulation(Receiver<sim::SimControlMsg>& control, LoopHarness& loop)
        : thread_([&control, &loop, stop = stop_] {
              // One table of 4000 tiles, built once and sent as the answer to every subscription,
              // so each answer is a large frame.
              sim::ReachableTiles tiles;
              for (std::int32_t i = 0; i < 4000; ++i)
                  tiles.tile_modes.emplace_back(TilePos{i, -i}, TransitMode::GroundWalk);
              while (!*stop) {
                  // Waits at most 20 ms, so a set stop flag is seen within about that long and the
                  // destructor's join does not hang.
                  auto msg = control.recv_for(std::chrono::milliseconds(20));
                  if (!msg) {
                      // A closed channel ends the thread; a plain timeout only loops back to check
                      // the flag.
                      if (msg.error() == RecvTimeoutError::Closed) return;
                      continue;
                  }
                  // Only subscriptions are answered, each at the tile it names; every other
                  // control message is read and dropped.
                  if (auto* sub = std::get_if<sim::SimControlMsg::Subscribe>(&msg->value)) {
                      // Delivered through the loop harness, so the front state and the server loop
                      // both see the answer as the fan-outs would deliver it.
                      loop.sim_output(
                          sim::SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, sub->tile, tiles});
                  }
              }
          }) {}
    // Sets the flag, then joins; the join waits at most about one receive timeout.
    ~AnsweringSimulation() {
        *stop_ = true;
        thread_.join();
    }

private:
    // Declared before `thread_`, so the flag exists before the thread's lambda copies its pointer
    // in the constructor's initializer.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

// An honest player that keeps every frame it reads.
struct Honest {
    std::shared_ptr<Player> player;
    // A shared pointer, so the detached reader can keep pushing frames into it however long it
    // outlives the `Honest` that made it.
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};

TEST(HostilePlayers, HonestPlayersStayAndHearOnlyWhatTheyAskedFor) {
    struct Case {
        const char* name;
        // What the hostile player does once the three have joined.
        std::function<asio::awaitable<void>(Player&)> act;
        // Holds once what the act makes the honest players hear has reached them.
        std::function<bool(const Frames&)> settled;
        // What is wrong in what an honest player heard; empty when nothing is.
        std::function<std::string(const Frames&)> wrong;
        // Whether a simulation thread answers subscriptions; only the subscription flood needs
        // answers that could leak to the honest players.
        bool answering_simulation = false;
        // Whether standard output is left unread for the whole case, so a loop that waited on its
        // printing would stall.
        bool unread_output = false;
    };
    const std::string done = "hostile done";
    // Settles a case once a player has heard the hostile's closing chat line, which the act sends
    // after all its other frames.
    const auto said_done = [&](const Frames& frames) { return holds(frames, chat_frame(done)); };
    const std::vector<Case> cases = {
        {"a subscription flood",
         [&](Player& hostile) -> asio::awaitable<void> {
             // 300 subscriptions, alternating between tiles (0,3) and (1,3) as `i % 2` flips, so
             // each frame moves the query.
             for (int i = 0; i < 300; ++i) {
                 co_await hostile.writer->write_message(control(
                     ControlEventMsg::Subscribe{sim::SubType::PassengerReachable, TilePos{i % 2, 3}}));
             }
             co_await hostile.writer->write_message(chat(done));
         },
         said_done,
         [](const Frames& frames) -> std::string {
             // The honest players never subscribe, so any queried-reachability frame they hear was
             // asked for by the hostile one.
             for (const std::string& frame : frames)
                 if (frame.find("QueriedReachable") != std::string::npos)
                     return "an answer asked for by another";
             return {};
         },
         true},
        {"a flooder that closes with its texts still buffered",
         [](Player& hostile) -> asio::awaitable<void> {
             // One line with 1000 filler bytes after its label, encoded once and sent 300 times.
             const std::string line = chat("flood " + std::string(1000, 'f'));
             for (int i = 0; i < 300; ++i)
                 co_await hostile.writer->write_message(line);
             // Closes right after the writes, with code 0 and no reason, so many of its frames may
             // still be in flight when the session ends.
             hostile.session->close(0, "");
         },
         [](const Frames& frames) {
             // Settled once the flooder's departure has been announced to the player.
             return std::ranges::any_of(
                 frames, [](const std::string& f) { return f.starts_with("{\"Meta\":{\"PlayerLeft\""); });
         },
         [](const Frames& frames) -> std::string {
             // Counts the flooder's chat lines heard before its departure; any heard after it is
             // reported at once.
             int flood = 0;
             bool left = false;
             for (const std::string& frame : frames) {
                 left = left || frame.starts_with("{\"Meta\":{\"PlayerLeft\"");
                 if (!frame.starts_with("{\"Meta\":{\"ChatMsg\":\"flood")) continue;
                 if (left) return "a chat line of the flooder after it left";
                 ++flood;
             }
             // A burst of 20 lines; the loop's clock stands still, so no more.
             if (flood > 20) return std::to_string(flood) + " chat lines of the flooder";
             return {};
         }},
        {"edits beyond the coordinate range while nobody reads the server's output",
         [&](Player& hostile) -> asio::awaitable<void> {
             // 500 zone changes at x = the largest int32, each refused by the front state, while
             // standard output goes unread (the case's last flag).
             for (std::int32_t i = 0; i < 500; ++i) {
                 co_await hostile.writer->write_message(control(ControlEventMsg::ZoneChange{
                     TilePos{std::numeric_limits<std::int32_t>::max(), i}, ZoneType::Residential}));
             }
             co_await hostile.writer->write_message(chat(done));
         },
         said_done, [](const Frames&) { return std::string(); }, false, true},
    };
    // Each case gets a fresh loop, endpoint and players, so what one hostile act leaves behind
    // cannot reach the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopHarness loop;
        // Either UnreadStdout holds standard output unread or gtest captures it; the two are never
        // both active.
        std::optional<quarvane::testing::UnreadStdout> output;
        if (c.unread_output) output.emplace();
        if (!output) ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Gathered as strings and checked only after the output is read again, as the note further
        // down explains.
        std::vector<std::string> problems;
        // Runs the whole case as one coroutine, limited to 90 seconds.
        run_async(
            [&]() -> asio::awaitable<void> {
                auto ex = co_await asio::this_coro::executor;
                Harness h;
                // Points the endpoint's events at this loop, so frames the endpoint receives reach
                // the server loop under test.
                h.loop_events = loop.events;
                CO_ASSERT(co_await h.start());
                std::optional<AnsweringSimulation> simulation;
                // Built after the endpoint has started, reading its control receiver, and
                // destroyed at the coroutine's end before `h` and `loop`.
                if (c.answering_simulation) simulation.emplace(*h.control_rx, loop);
                std::vector<Honest> honest(2);
                for (std::size_t i = 0; i < honest.size(); ++i) {
                    auto joined = co_await join_game(h, "127.0.0." + std::to_string(2 + i), "Honest");
                    CO_ASSERT(joined.has_value());
                    honest[i].player = std::make_shared<Player>(std::move(*joined));
                    // Each reader runs detached, holding the player and frame list by shared
                    // pointer, and stops when a read returns nothing.
                    asio::co_spawn(
                        ex,
                        [player = honest[i].player, frames = honest[i].frames]() -> asio::awaitable<void> {
                            while (auto frame = co_await player->reader->read_message())
                                frames->push_back(std::move(*frame));
                        },
                        asio::detached);
                }
                auto joined = co_await join_game(h, "127.0.0.4", "Hostile");
                CO_ASSERT(joined.has_value());
                auto hostile = std::make_shared<Player>(std::move(*joined));
                // Reads and drops everything sent to the hostile player, so its incoming side
                // keeps being consumed while it acts.
                asio::co_spawn(
                    ex,
                    [player = hostile]() -> asio::awaitable<void> {
                        while (co_await player->reader->read_message()) {
                        }
                    },
                    asio::detached);

                // The act runs to its end before either honest player speaks, so their lines are
                // written after all the hostile's frames.
                co_await c.act(*hostile);
                // Each honest player speaks once; both must hear both.
                for (std::size_t i = 0; i < honest.size(); ++i)
                    CO_ASSERT(co_await honest[i].player->writer->write_message(
                        chat("honest " + std::to_string(i))));
                // True only when each honest player has heard both honest lines and the case's
                // settled condition holds for its frames.
                const auto heard_all = [&] {
                    return std::ranges::all_of(honest, [&](const Honest& p) {
                        return holds(*p.frames, chat_frame("honest 0")) &&
                               holds(*p.frames, chat_frame("honest 1")) && c.settled(*p.frames);
                    });
                };
                // Polls every 10 ms for up to 3000 rounds, about 30 seconds, before giving up.
                for (int waited = 0; !heard_all() && waited < 3000; ++waited)
                    co_await pause(milliseconds(10));
                // Noted here and told once the output is read again: a failure printed now would wait
                // on it.
                if (!heard_all()) problems.push_back("the honest players did not hear each other");
                for (const Honest& p : honest) {
                    if (std::string wrong = c.wrong(*p.frames); !wrong.empty()) problems.push_back(wrong);
                    if (p.player->session->close_info()) problems.push_back("an honest player was dropped");
                }
                // Cancels the endpoint so the coroutine, and with it `run_async`, can finish.
                h.cancel.cancel();
            },
            std::chrono::seconds(90));
        if (output) {
            output->drain();
        } else {
            ::testing::internal::GetCapturedStdout();
        }
        ::testing::internal::GetCapturedStderr();
        // Compared with an empty list so that a failure prints every gathered problem.
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

} // namespace
} // namespace quarvane::server::testing

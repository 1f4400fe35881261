/*
 * Checks PlayerTurns, which queues client messages by sender and picks whose text is served next.
 * The helper `serve` pushes labelled texts of chosen sizes, pops some, pushes more and pops the
 * rest, so each case reads as the order of labels served. The cases show players with queued texts
 * taking turns weighted by bytes, not by count, and an idle player banking nothing. The second
 * test follows one player's record through `pop_from` and `forget_if_idle`, and the earliest
 * pending arrival through each pop.
 */
#include "core/server/player_turns.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quarvane::server {
namespace {

// An empty record, since these cases look only at the order of texts.
struct Record {};

// A player's text: its label (player letter and number) padded to `size` bytes.
struct Push {
    char player;
    std::size_t size;
};

// Pushes `first`, pops `served` texts, pushes `then`, and pops the rest: the labels in the order
// they were served.
std::vector<std::string> serve(const std::vector<Push>& first, std::size_t served,
                               const std::vector<Push>& then) {
    // Static, so every call maps a letter to the same id; `pop` checks each message's sender
    // against the letter its text starts with.
    static const std::map<char, Uuid> ids = {
        {'A', Uuid::new_v4()}, {'B', Uuid::new_v4()}, {'C', Uuid::new_v4()}};
    PlayerTurns<Record> turns;
    std::map<char, int> sent;
    std::uint64_t arrival = 0;
    auto push = [&](const std::vector<Push>& pushes) {
        for (const Push& p : pushes) {
            // Labels count per player: A's third push is "A3", padded with spaces to `p.size`
            // bytes, so a 10,000-byte text is "A3" and 9998 spaces.
            std::string text = p.player + std::to_string(++sent[p.player]);
            text.resize(p.size, ' ');
            // Arrivals are numbered 1, 2, 3 and on, in push order across both pushing phases.
            turns.push(ServerEvent::ClientMessage{std::move(text), nullptr, nullptr, ids.at(p.player)},
                       ++arrival);
        }
    };
    std::vector<std::string> order;
    auto pop = [&] {
        auto [message, sender] = turns.pop();
        EXPECT_EQ(message.from, ids.at(message.text[0]));
        // Keeps only the label, the text up to its first padding space.
        order.push_back(message.text.substr(0, message.text.find(' ')));
    };
    push(first);
    for (std::size_t i = 0; i < served; ++i)
        pop();
    push(then);
    while (!turns.empty())
        pop();
    return order;
}

TEST(PlayerTurns, PlayersAreServedByTheirShareOfTheLoop) {
    struct Case {
        const char* name;
        std::vector<Push> first;
        std::size_t served;
        std::vector<Push> then;
        std::vector<std::string> order;
    };
    // Five texts of 10,000 bytes each, all from A.
    const std::vector<Push> flood(5, Push{'A', 10'000});
    const std::vector<Case> cases = {
        {"a quiet player's text goes right after the one in hand",
         flood,
         1,
         {{'B', 50}},
         {"A1", "B1", "A2", "A3", "A4", "A5"}},
        {"queued behind a flood from the start, it still goes second",
         [&] {
             auto pushes = flood;
             pushes.push_back({'B', 50});
             return pushes;
         }(),
         0,
         {},
         {"A1", "B1", "A2", "A3", "A4", "A5"}},
        {"players who keep texts queued take turns",
         {{'A', 100}, {'A', 100}, {'A', 100}, {'B', 100}, {'B', 100}, {'B', 100}},
         0,
         {},
         {"A1", "B1", "A2", "B2", "A3", "B3"}},
        {"turns are shared by bytes",
         {{'A', 1000},
          {'A', 1000},
          {'A', 1000},
          {'B', 100},
          {'B', 100},
          {'B', 100},
          {'B', 100},
          {'B', 100},
          {'B', 100}},
         0,
         {},
         {"A1", "B1", "B2", "B3", "B4", "A2", "B5", "B6", "A3"}},
        {"a player idle for a while banks no turns",
         {{'B', 1000}, {'B', 1000}, {'B', 1000}, {'B', 1000}},
         2,
         {{'A', 1000}, {'A', 1000}, {'A', 1000}},
         {"B1", "B2", "A1", "B3", "A2", "B4", "A3"}},
        {"three players",
         {{'A', 500}, {'A', 500}, {'B', 500}, {'B', 500}, {'C', 500}, {'C', 500}},
         0,
         {},
         {"A1", "B1", "C1", "A2", "B2", "C2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serve(c.first, c.served, c.then), c.order);
    }
}

TEST(PlayerTurns, TheEarliestArrivalAndForgetting) {
    PlayerTurns<int> turns;
    const Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
    EXPECT_FALSE(turns.earliest_arrival());
    turns.push(ServerEvent::ClientMessage{"a", nullptr, nullptr, a}, 3);
    turns.push(ServerEvent::ClientMessage{"b", nullptr, nullptr, b}, 7);
    // The earliest is the smallest arrival still queued, here A's 3.
    EXPECT_EQ(turns.earliest_arrival(), 3u);
    // A record with texts waiting stays.
    EXPECT_FALSE(turns.forget_if_idle(a));
    // Takes A's only text along with a pointer to A's record, which the test then marks with 42.
    auto popped = turns.pop_from(a);
    ASSERT_TRUE(popped);
    popped->second->record = 42;
    // With A's text gone, the earliest arrival still queued is B's 7.
    EXPECT_EQ(turns.earliest_arrival(), 7u);
    EXPECT_FALSE(turns.pop_from(a));
    // Once A has nothing queued, forgetting it hands back the record it held; a second call finds
    // no record.
    EXPECT_EQ(turns.forget_if_idle(a), 42);
    EXPECT_FALSE(turns.forget_if_idle(a));
    EXPECT_FALSE(turns.empty());
    (void)turns.pop();
    EXPECT_TRUE(turns.empty());
}

} // namespace
} // namespace quarvane::server

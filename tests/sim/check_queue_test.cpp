#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sim/check_queue.h"

namespace quarvane::sim {
namespace {

// Keys named by a letter: anchor (letter index, 0), footprint (1, 1).
RecheckKey key(char name) {
    return RecheckKey{{name - 'A', 0}, {1, 1}};
}

// One step of a scenario: push a key with a priority, or pop and expect a key ('-' for none).
struct Step {
    char op; // 'u' push, 'o' pop
    char name;
    std::uint64_t priority = 0;
};

struct Scenario {
    const char* title;
    std::vector<Step> steps;
};

class CheckQueueOrder : public ::testing::TestWithParam<Scenario> {};

TEST_P(CheckQueueOrder, PopsAlternateBetweenArrivalAndLeastTax) {
    std::vector<RecheckQueue> sent;
    CheckQueue q([&](const RecheckQueue& r) { sent.push_back(r); });
    std::string popped, expected;
    for (const Step& s : GetParam().steps) {
        if (s.op == 'u') {
            q.push(key(s.name), s.priority);
        } else {
            auto k = q.pop();
            popped += k ? static_cast<char>('A' + k->anchor.x) : '-';
            expected += s.name;
        }
    }
    EXPECT_EQ(popped, expected) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CheckQueueOrder,
    ::testing::Values(
        Scenario{
            "arrival, least, arrival, none",
            {{'u', 'A', 5}, {'u', 'B', 9}, {'u', 'C', 0}, {'o', 'A'}, {'o', 'C'}, {'o', 'B'}, {'o', '-'}}},
        Scenario{
            "stale heap entries are skipped",
            {{'u', 'A', 5}, {'u', 'B', 0}, {'u', 'C', 3}, {'o', 'A'}, {'o', 'B'}, {'o', 'C'}, {'o', '-'}}},
        // Equal priorities: the removal rule moves the hole towards the second child on ties, so the
        // third key pushed comes out of the heap before the second.
        Scenario{"ties",
                 {{'u', 'A', 0},
                  {'u', 'B', 0},
                  {'u', 'C', 0},
                  {'u', 'D', 0},
                  {'o', 'A'},
                  {'o', 'C'},
                  {'o', 'B'},
                  {'o', 'D'},
                  {'o', '-'}}},
        Scenario{"tombstones at the front are dropped by arrival turns",
                 {{'u', 'A', 9},
                  {'u', 'B', 1},
                  {'u', 'C', 2},
                  {'u', 'D', 3},
                  {'o', 'A'},
                  {'o', 'B'},
                  {'o', 'C'},
                  {'o', 'D'},
                  {'o', '-'}}},
        Scenario{
            "a key given out can be queued again",
            {{'u', 'A', 1}, {'o', 'A'}, {'u', 'A', 1}, {'u', 'B', 0}, {'o', 'B'}, {'o', 'A'}, {'o', '-'}}},
        Scenario{"a waiting key is not queued twice",
                 {{'u', 'A', 7}, {'u', 'B', 4}, {'u', 'A', 0}, {'o', 'A'}, {'o', 'B'}, {'o', '-'}}},
        Scenario{"pops on an empty queue do not flip the turn",
                 {{'o', '-'}, {'o', '-'}, {'u', 'A', 9}, {'u', 'B', 1}, {'o', 'A'}, {'o', 'B'}}},
        Scenario{
            "the heap turn after emptying meets stale entries first",
            {{'u', 'A', 0}, {'o', 'A'}, {'u', 'B', 5}, {'u', 'C', 4}, {'o', 'C'}, {'o', 'B'}, {'o', '-'}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CheckQueue, AnnouncesEachQueuedAndTakenKeyOnce) {
    std::vector<RecheckQueue> sent;
    CheckQueue q([&](const RecheckQueue& r) { sent.push_back(r); });
    const RecheckKey a{{3, -4}, {2, 1}};
    const RecheckKey b{{3, -4}, {1, 2}}; // same anchor, other footprint: another key
    q.push(a, 1);
    q.push(a, 0);
    q.push(b, 0);
    EXPECT_EQ(q.size(), 2u);
    ASSERT_EQ(q.pop(), a);
    ASSERT_EQ(q.pop(), b);
    EXPECT_FALSE(q.pop());
    EXPECT_EQ(sent, (std::vector<RecheckQueue>{{{3, -4}, {2, 1}, true},
                                               {{3, -4}, {1, 2}, true},
                                               {{3, -4}, {2, 1}, false},
                                               {{3, -4}, {1, 2}, false}}));
}

TEST(CheckQueue, StaleHeapEntriesStayUntilAHeapTurnReachesThem) {
    CheckQueue q([](const RecheckQueue&) {});
    q.push(key('A'), 3);
    EXPECT_EQ(q.pop(), key('A')); // arrival turn
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.heap_empty()); // the main loop keeps spinning on this
    EXPECT_FALSE(q.pop());
    q.push(key('B'), 8);
    EXPECT_EQ(q.pop(), key('B')); // heap turn: drops A's stale entry first
    EXPECT_TRUE(q.heap_empty());
    EXPECT_EQ(q.arrivals_len(), 1u); // B's tombstone waits at the front
}

TEST(CheckQueue, LongRunsKeepBothOrders) {
    // Many keys with pseudo-random priorities: every arrival turn yields the oldest waiting key and
    // every heap turn one with the least priority among the waiting.
    CheckQueue q([](const RecheckQueue&) {});
    std::vector<std::pair<RecheckKey, std::uint64_t>> waiting; // in arrival order
    std::uint64_t state = 12345;
    auto next = [&] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
    bool heap_turn = false;
    for (int i = 0; i < 3000; ++i) {
        if (next() % 3 != 0 || waiting.empty()) {
            RecheckKey k{{static_cast<std::int32_t>(next() % 500), 0}, {1, 1}};
            const std::uint64_t prio = next() % 50;
            const bool fresh = !q.contains(k);
            q.push(k, prio);
            if (fresh) {
                waiting.emplace_back(k, prio);
            }
            continue;
        }
        auto k = q.pop();
        ASSERT_TRUE(k);
        auto pos = std::find_if(waiting.begin(), waiting.end(), [&](auto& w) { return w.first == *k; });
        ASSERT_NE(pos, waiting.end());
        if (heap_turn) {
            for (auto& w : waiting) {
                ASSERT_GE(w.second, pos->second);
            }
        } else {
            ASSERT_EQ(pos, waiting.begin());
        }
        waiting.erase(pos);
        heap_turn = !heap_turn;
    }
}

} // namespace
} // namespace quarvane::sim

/*
 * Tests a fan-out that reads items from one input channel on its own thread and hands each item,
 * as a shared pointer, to every receiver subscribed through a SubscriberList. Subscribing holds
 * the list's mutex and passes that lock to subscribe_fan_out. The cases pin down when the fan-out
 * ends: when an item arrives with no live subscriber, or when its input closes. The sender sees
 * this through is_closed and failed sends. A last test shows that all subscribers get one shared
 * value, which lives only as long as the last reference to it.
 */
#include "core/base/fan_out.h"
#include "core/sim/outputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarvane::multiplayer {
namespace {

using namespace std::chrono_literals;

// The fan-out thread ends on its own; a test that expects it to end waits for the source's channel
// to close, within a generous bound so a slow sanitizer run does not fail it.
template <class T>
bool wait_until_closed(const Sender<T>& tx) {
    // Polls every millisecond for up to 20 seconds; false means the fan-out never closed its input
    // channel in that time.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!tx.is_closed()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

template <class T>
Receiver<Shared<T>> subscribe(const SubscriberList<T>& list) {
    // The list's mutex stays locked across the whole call, because subscribe_fan_out is handed the
    // lock itself rather than taking it.
    std::unique_lock lock(list->mutex);
    return subscribe_fan_out(*list, lock);
}

// The value of the next item; nothing once the channel is closed and drained.
std::optional<int> next(Receiver<Shared<int>>& rx) {
    // An empty optional is the closed-and-drained signal; the -1 sentinel below makes a null
    // pointer fail an EXPECT_EQ rather than crash the test.
    std::optional<Shared<int>> item = rx.recv();
    if (!item) return std::nullopt;
    if (!*item) return -1; // a fan-out never sends an empty reference
    return **item;
}

// Pairs the input sender, which the test keeps so it can feed and close the input, with the
// subscriber list returned by start_fan_out.
struct FanOut {
    Sender<int> tx;
    SubscriberList<int> list;

    static FanOut start() {
        auto [tx, rx] = make_channel<int>();
        auto list = start_fan_out(std::move(rx));
        return FanOut{std::move(tx), std::move(list)};
    }
};

struct Case {
    std::string name;
    std::function<void(FanOut&)> run;
};

// Each case gets its own freshly started fan-out, and SCOPED_TRACE adds the case name to any
// failure message.
TEST(FanOut, Cases) {
    const std::vector<Case> cases = {
        {"an item before any subscriber ends the fan-out",
         [](FanOut& f) {
             // With nobody subscribed, consuming this item makes the fan-out stop and close its
             // input, so the next send fails.
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_TRUE(wait_until_closed(f.tx));
             EXPECT_FALSE(f.tx.send(2));
         }},
        {"one of two subscribers gone: the other still gets everything",
         [](FanOut& f) {
             // The receiver moved into drop is destroyed at the end of its block, before anything
             // is sent.
             auto gone = subscribe(f.list);
             auto kept = subscribe(f.list);
             { auto drop = std::move(gone); }
             for (int i = 1; i <= 3; ++i)
                 ASSERT_TRUE(f.tx.send(i));
             for (int i = 1; i <= 3; ++i)
                 EXPECT_EQ(next(kept), i);
             // The dead subscriber does not stop the fan-out, and its entry is still counted: the
             // list holds two entries after three sends.
             EXPECT_FALSE(f.tx.is_closed());
             EXPECT_EQ(f.list->entries.size(), 2u);
         }},
        {"every subscriber gone: the next item ends the fan-out",
         [](FanOut& f) {
             { auto a = subscribe(f.list), b = subscribe(f.list); }
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_TRUE(wait_until_closed(f.tx));
         }},
        {"a closed input ends the fan-out; queued items stay readable",
         [](FanOut& f) {
             auto rx = subscribe(f.list);
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_TRUE(f.tx.send(2));
             { auto closing = std::move(f.tx); }
             f.list.reset();
             EXPECT_EQ(next(rx), 1);
             EXPECT_EQ(next(rx), 2);
             EXPECT_EQ(next(rx), std::nullopt);
         }},
        {"a subscriber between two items gets the second only",
         [](FanOut& f) {
             auto first = subscribe(f.list);
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_EQ(next(first), 1);
             // Subscribed only after item 1 was delivered, so the first thing it sees is 2.
             auto second = subscribe(f.list);
             ASSERT_TRUE(f.tx.send(2));
             EXPECT_EQ(next(first), 2);
             EXPECT_EQ(next(second), 2);
             f.list.reset();
             { auto closing = std::move(f.tx); }
             EXPECT_EQ(next(second), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FanOut f = FanOut::start();
        c.run(f);
    }
}

// Subscribers read one value that none of them can change, and it is freed once the last of them lets
// go of it: the fan-out keeps no reference and makes no copy.
static_assert(std::is_same_v<decltype(subscribe(std::declval<const SubscriberList<sim::SimOutputMsg>&>())),
                             Receiver<std::shared_ptr<const sim::SimOutputMsg>>>);

// Two subscribers receive one message. Comparing raw pointers shows they share it, and a weak
// pointer to the prototype inside it shows when the value is freed.
TEST(FanOut, SubscribersShareOneValueUntilTheLastLetsGo) {
    auto [tx, rx] = make_channel<sim::SimOutputMsg>();
    auto list = start_fan_out(std::move(rx));
    auto a = subscribe(list);
    auto b = subscribe(list);
    auto proto = std::make_shared<BldgProto>();
    const std::weak_ptr<BldgProto> watch = proto;
    ASSERT_TRUE(tx.send(sim::SimOutputMsg::PlaceBuilding{std::move(proto), TilePos{3, 4}, 1, true, false}));
    std::optional<Shared<sim::SimOutputMsg>> first = a.recv();
    std::optional<Shared<sim::SimOutputMsg>> second = b.recv();
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_EQ(first->get(), second->get());
    auto* place = std::get_if<sim::SimOutputMsg::PlaceBuilding>(&(*first)->value);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->proto, watch.lock());
    EXPECT_EQ(place->anchor, (TilePos{3, 4}));
    // Dropping the first subscriber's reference leaves the prototype alive through the second.
    // Only when the second goes does the weak pointer expire, so nothing else still refers to the
    // message.
    first.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace quarvane::multiplayer

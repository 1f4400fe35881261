#include "core/base/fan_out.h"
#include "core/sim/outputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::multiplayer {
namespace {

using namespace std::chrono_literals;

// The fan-out thread ends on its own; a test that expects it to end waits for the source's channel
// to close, within a generous bound so a slow sanitizer run does not fail it.
template <class T>
bool wait_until_closed(const Sender<T>& tx) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!tx.is_closed()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

template <class T>
Receiver<T> subscribe(const SubscriberList<T>& list) {
    std::unique_lock lock(list->mutex);
    return subscribe_fan_out(*list, lock);
}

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

TEST(FanOut, Cases) {
    const std::vector<Case> cases = {
        {"an item before any subscriber ends the fan-out",
         [](FanOut& f) {
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_TRUE(wait_until_closed(f.tx));
             EXPECT_FALSE(f.tx.send(2));
         }},
        {"one of two subscribers gone: the other still gets everything",
         [](FanOut& f) {
             auto gone = subscribe(f.list);
             auto kept = subscribe(f.list);
             { auto drop = std::move(gone); }
             for (int i = 1; i <= 3; ++i)
                 ASSERT_TRUE(f.tx.send(i));
             for (int i = 1; i <= 3; ++i)
                 EXPECT_EQ(kept.recv(), i);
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
             EXPECT_EQ(rx.recv(), 1);
             EXPECT_EQ(rx.recv(), 2);
             EXPECT_EQ(rx.recv(), std::nullopt);
         }},
        {"a subscriber between two items gets the second only",
         [](FanOut& f) {
             auto first = subscribe(f.list);
             ASSERT_TRUE(f.tx.send(1));
             ASSERT_EQ(first.recv(), 1);
             auto second = subscribe(f.list);
             ASSERT_TRUE(f.tx.send(2));
             EXPECT_EQ(first.recv(), 2);
             EXPECT_EQ(second.recv(), 2);
             f.list.reset();
             { auto closing = std::move(f.tx); }
             EXPECT_EQ(second.recv(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FanOut f = FanOut::start();
        c.run(f);
    }
}

TEST(FanOut, EveryCopyOfAPlacementSharesItsPrototype) {
    auto [tx, rx] = make_channel<sim::SimOutputMsg>();
    auto list = start_fan_out(std::move(rx));
    auto a = subscribe(list);
    auto b = subscribe(list);
    auto proto = std::make_shared<BldgProto>();
    ASSERT_TRUE(tx.send(sim::SimOutputMsg::PlaceBuilding{proto, TilePos{3, 4}, 1, true, false}));
    for (Receiver<sim::SimOutputMsg>* rx_of : {&a, &b}) {
        auto msg = rx_of->recv();
        ASSERT_TRUE(msg);
        auto* place = std::get_if<sim::SimOutputMsg::PlaceBuilding>(&msg->value);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->proto.get(), proto.get());
        EXPECT_EQ(place->anchor, (TilePos{3, 4}));
    }
}

} // namespace
} // namespace quarvane::multiplayer

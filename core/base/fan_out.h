#pragma once

// A fan-out hands every item of one input channel to any number of subscribers, each with a channel
// of its own. The item is made immutable once and every subscriber receives a reference to that one
// value: an answer of thousands of tiles costs the same to pass to two subscribers as to sixty-four,
// and no subscriber can change what another one reads. The value is freed by whichever subscriber lets
// go of it last. Subscribers only ever join: an entry stays in the list after its subscriber has
// dropped its receiver, and costs a failed send per item from then on.
//
// The fan-out ends when its input closes or when an item reaches nobody (the list is empty, or every
// subscriber is gone). From then on the source's sends fail. So the owner subscribes someone before
// the source can produce anything, and releases its own handle of the list once everyone is
// subscribed: subscribers see their channels close, after their queued items, only when the fan-out
// thread has let go of the list as well.

#include "core/base/broken_invariant.h"
#include "core/base/channel.h"
#include "core/base/thread.h"

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace quarvane {

// What each subscriber receives: the one value every subscriber shares.
template <class T>
using Shared = std::shared_ptr<const T>;

template <class T>
struct SubscriberEntries {
    std::mutex mutex;
    std::vector<Sender<Shared<T>>> entries; // in the order of subscription
};

template <class T>
using SubscriberList = std::shared_ptr<SubscriberEntries<T>>;

// Adds a subscriber at the end of the list and returns its receiving end. The caller holds the list's
// lock (`held`), so it can subscribe to several lists, or do more work, before any item passes.
template <class T>
Receiver<Shared<T>> subscribe_fan_out(SubscriberEntries<T>& list, const std::unique_lock<std::mutex>& held) {
    if (!held.owns_lock() || held.mutex() != &list.mutex) {
        broken_invariant("subscribe_fan_out without the subscriber list's lock");
    }
    auto [tx, rx] = make_channel<Shared<T>>();
    list.entries.push_back(std::move(tx));
    return std::move(rx);
}

// The fan-out thread's body.
template <class T>
void fan_out_loop(Receiver<T> input, SubscriberList<T> list) {
    while (std::optional<T> item = input.recv()) {
        // Moved, not copied: whatever the item holds on the heap stays where its source made it.
        Shared<T> shared = std::make_shared<const T>(std::move(*item));
        item.reset();
        bool delivered = false;
        {
            std::lock_guard lock(list->mutex);
            // The last entry takes this thread's own reference: the value is freed by the subscriber
            // that finishes with it last, here only when no subscriber took it. A failed send hands
            // its reference back and it is dropped; the entry stays.
            const std::size_t count = list->entries.size();
            for (std::size_t i = 0; i < count; ++i) {
                const bool last = i + 1 == count;
                if (list->entries[i].send(last ? std::move(shared) : shared)) delivered = true;
            }
        }
        if (!delivered) break;
    }
    // Returning releases the input (the source's next send fails) and this thread's list handle.
}

// Starts a detached, unnamed fan-out thread on `input` and returns its empty subscriber list.
template <class T>
SubscriberList<T> start_fan_out(Receiver<T> input) {
    auto list = std::make_shared<SubscriberEntries<T>>();
    try {
        spawn_thread([input = std::move(input), list]() mutable {
            fan_out_loop<T>(std::move(input), list);
        }).detach();
    } catch (const std::system_error&) {
        broken_invariant("failed to spawn thread");
    }
    return list;
}

} // namespace quarvane

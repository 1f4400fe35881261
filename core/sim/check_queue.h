#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/sim/overlay_records.h"
#include "core/sim/recheck_key.h"

namespace quarvane::sim {

using RecheckQueueSink = std::function<void(const RecheckQueue&)>;

// Candidate places waiting for zone growth, without duplicates. Pops alternate between arrival order
// and least priority (the property tax a new building would displace), starting with arrival order.
//
// Nothing is removed from the middle of either structure: a key given out through one is left in the
// other as a tombstone (a dead arrival entry) or a stale heap entry, dropped when it reaches the front.
class CheckQueue {
public:
    explicit CheckQueue(RecheckQueueSink sink) : sink_(std::move(sink)) {}

    void push(const RecheckKey& key, std::uint64_t priority);
    std::optional<RecheckKey> pop();

    bool contains(const RecheckKey& key) const { return queued_.contains(key); }
    // The waiting keys in the order they arrived.
    std::vector<RecheckKey> waiting() const;
    // Whether the next pop takes the least priority rather than the earliest arrival.
    bool next_from_heap() const noexcept { return heap_turn_; }
    void set_next_from_heap(bool from_heap) noexcept { heap_turn_ = from_heap; }
    // Gives up every waiting key, announcing each as taken, and starts afresh with an arrival turn.
    void clear();
    std::size_t size() const noexcept { return queued_.size(); }
    bool empty() const noexcept { return queued_.empty(); }
    // The main loop keeps spinning while the heap holds entries, stale ones included.
    bool heap_empty() const noexcept { return heap_.empty(); }
    std::size_t heap_len() const noexcept { return heap_.size(); }
    std::size_t arrivals_len() const noexcept { return arrivals_.size(); }

private:
    struct Arrival {
        std::uint32_t live; // 1 = waiting, 0 = given out through the heap
        RecheckKey key;
    };
    struct HeapEntry {
        std::uint64_t base;   // front count at the time of the push
        std::uint64_t offset; // length of the arrivals just before the push
        std::uint64_t priority;
    };

    void sift_up(std::size_t pos);
    HeapEntry pop_heap_root();
    RecheckKey heap_turn();
    RecheckKey arrival_turn();

    RecheckQueueSink sink_;
    std::deque<Arrival> arrivals_;
    std::vector<HeapEntry> heap_;
    std::unordered_set<RecheckKey> queued_;
    std::uint64_t front_count_ = 0;
    bool heap_turn_ = false;
};

} // namespace quarvane::sim

/*
 * Keeps each waiting key once, both in an arrival deque and in a min-heap by priority, and pops
 * from each in turn. A heap entry finds its arrival through base plus offset, measured against how
 * many arrivals have left the front. A heap pop therefore marks its arrival dead in place, and an
 * arrival pop leaves its heap entry to be skipped later. Every push and every pop is announced to
 * the sink.
 */
#include "core/sim/check_queue.h"

#include <utility>

#include "core/base/broken_invariant.h"

namespace quarvane::sim {

void CheckQueue::push(const RecheckKey& key, std::uint64_t priority) {
    // A key already waiting is ignored: it keeps its first priority and place, and nothing is
    // announced.
    if (!queued_.insert(key).second) {
        return;
    }
    sink_(RecheckQueue{key.anchor, key.footprint, true});
    const std::uint64_t offset = arrivals_.size();
    arrivals_.push_back(Arrival{1, key});
    // base + offset is the arrival's absolute index; e.g. with front_count_ 3 and 2 arrivals
    // waiting, base 3 and offset 2 give 5, found later at 5 - front_count_.
    heap_.push_back(HeapEntry{front_count_, offset, priority});
    sift_up(heap_.size() - 1);
}

void CheckQueue::sift_up(std::size_t pos) {
    while (pos > 0) {
        const std::size_t parent = (pos - 1) / 2;
        if (heap_[parent].priority <= heap_[pos].priority) {
            break;
        }
        std::swap(heap_[parent], heap_[pos]);
        pos = parent;
    }
}

CheckQueue::HeapEntry CheckQueue::pop_heap_root() {
    HeapEntry root = heap_.front();
    HeapEntry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
        // Move the hole down to a leaf, always towards the smaller child (the second one on a tie),
        // put the former last entry there and let it rise to its place.
        const std::size_t len = heap_.size();
        std::size_t hole = 0;
        std::size_t child = 1;
        while (child + 1 < len) {
            if (heap_[child].priority >= heap_[child + 1].priority) {
                ++child;
            }
            heap_[hole] = heap_[child];
            hole = child;
            child = 2 * hole + 1;
        }
        if (child + 1 == len) {
            heap_[hole] = heap_[child];
            hole = child;
        }
        heap_[hole] = last;
        sift_up(hole);
    }
    return root;
}

RecheckKey CheckQueue::heap_turn() {
    while (true) {
        if (heap_.empty()) {
            broken_invariant("recheck heap ran out while keys are queued");
        }
        const HeapEntry e = pop_heap_root();
        // Unsigned wrap-around: an entry that has left the front of the arrivals lands far past the end.
        const std::uint64_t index = e.base + e.offset - front_count_;
        // Past the end means its arrival was already given out by an arrival turn, so the entry is
        // stale.
        if (index >= arrivals_.size()) {
            continue;
        }
        Arrival& a = arrivals_[static_cast<std::size_t>(index)];
        if (a.live == 0) {
            continue;
        }
        a.live = 0;
        return a.key;
    }
}

RecheckKey CheckQueue::arrival_turn() {
    while (true) {
        if (arrivals_.empty()) {
            broken_invariant("recheck arrivals ran out while keys are queued");
        }
        // Dead arrivals, already given out by a heap turn, are dropped as they reach the front;
        // each one taken advances front_count_ so heap indexes stay right.
        const Arrival a = arrivals_.front();
        arrivals_.pop_front();
        ++front_count_;
        if (a.live != 0) {
            return a.key;
        }
    }
}

std::vector<RecheckKey> CheckQueue::waiting() const {
    std::vector<RecheckKey> out;
    out.reserve(queued_.size());
    for (const Arrival& a : arrivals_)
        if (a.live != 0) out.push_back(a.key);
    return out;
}

void CheckQueue::clear() {
    // Each waiting key is announced as taken before everything is emptied; front_count_ is not
    // reset, and later pushes measure their base from it.
    for (const RecheckKey& key : waiting())
        sink_(RecheckQueue{key.anchor, key.footprint, false});
    arrivals_.clear();
    heap_.clear();
    queued_.clear();
    heap_turn_ = false;
}

std::optional<RecheckKey> CheckQueue::pop() {
    if (queued_.empty()) {
        return std::nullopt;
    }
    // The turn flips after every pop; the erase below checks that the set agrees with the key the
    // deque or heap gave out.
    const RecheckKey key = heap_turn_ ? heap_turn() : arrival_turn();
    heap_turn_ = !heap_turn_;
    if (queued_.erase(key) == 0) {
        broken_invariant("assertion failed: removed");
    }
    sink_(RecheckQueue{key.anchor, key.footprint, false});
    return key;
}

} // namespace quarvane::sim

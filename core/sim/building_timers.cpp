/*
 * Takes due timers off the two heaps and finds how long until either heap's earliest timer falls
 * due.
 */
#include "core/sim/building_timers.h"

#include <algorithm>

namespace quarvane::sim {

TimerEntry TimerHeap::pop() {
    TimerEntry e = heap_.top();
    heap_.pop();
    return e;
}

std::optional<TilePos> BuildingTimers::pop_due(TimerHeap& heap, std::uint64_t tick) {
    // An empty heap, or a root due after `tick`, yields none and leaves the heap untouched; a root
    // due exactly at `tick` counts as due.
    if (heap.empty() || heap.top().due_tick > tick) return std::nullopt;
    return heap.pop().anchor;
}

Duration BuildingTimers::time_to_next(const SimClock& clock) const {
    Duration best = Duration::max();
    if (!construction_.empty()) best = clock.ticks_to_duration(construction_.top().due_tick);
    if (!abandonment_.empty()) best = std::min(best, clock.ticks_to_duration(abandonment_.top().due_tick));
    return best;
}

} // namespace quarvane::sim

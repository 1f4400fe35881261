#pragma once

// The timers of the buildings under construction and of those being abandoned.

#include "core/base/tile_pos.h"
#include "core/sim/sim_clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

namespace quarvane::sim {

// A timer of one building: its anchor and the tick at which it falls due.
struct TimerEntry {
    TilePos anchor;
    std::uint64_t due_tick = 0;
};

// Min-heap of timers by due tick. Entries are only ever popped; one whose building has gone or been
// restarted is recognised as stale by whoever pops it.
class TimerHeap {
public:
    void push(TimerEntry e) { heap_.push(e); }
    bool empty() const { return heap_.empty(); }
    const TimerEntry& top() const { return heap_.top(); }
    TimerEntry pop();
    std::size_t size() const { return heap_.size(); }

private:
    struct Later {
        bool operator()(const TimerEntry& a, const TimerEntry& b) const {
            // Through the signed difference, as due ticks are compared everywhere in the simulation.
            return static_cast<std::int64_t>(a.due_tick - b.due_tick) > 0;
        }
    };
    std::priority_queue<TimerEntry, std::vector<TimerEntry>, Later> heap_;
};

// Both heaps. A timer is only ever popped when due; one whose building has gone or been restarted is
// recognised as stale by whoever pops it.
class BuildingTimers {
public:
    void start_construction(TilePos anchor, std::uint64_t due_tick) {
        construction_.push({anchor, due_tick});
    }
    void start_abandonment(TilePos anchor, std::uint64_t due_tick) { abandonment_.push({anchor, due_tick}); }

    // The anchor of the earliest timer due at `tick` (due tick at most `tick`), taken off its heap; none
    // when nothing is due.
    std::optional<TilePos> pop_due_construction(std::uint64_t tick) { return pop_due(construction_, tick); }
    std::optional<TilePos> pop_due_abandonment(std::uint64_t tick) { return pop_due(abandonment_, tick); }

    // Scaled time until the earliest timer of either heap falls due; Duration::max() with none.
    Duration time_to_next(const SimClock& clock) const;

    std::size_t construction_count() const { return construction_.size(); }
    std::size_t abandonment_count() const { return abandonment_.size(); }

private:
    static std::optional<TilePos> pop_due(TimerHeap& heap, std::uint64_t tick);

    TimerHeap construction_;
    TimerHeap abandonment_;
};

} // namespace quarvane::sim

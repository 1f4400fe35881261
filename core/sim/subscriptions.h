#pragma once

// The tiles the owner subscribed to, kind by kind, and the answers sent for them: every subscribed tile
// of a kind is answered when a subscription of that kind arrives, and every subscribed tile of every
// kind once the send interval has passed.

#include "core/base/tile_pos.h"
#include "core/protos/markets.h"
#include "core/sim/city_buildings.h"
#include "core/sim/outputs.h"
#include "core/sim/profiler.h"
#include "core/sim/sim_clock.h"
#include "core/transit/explore.h"
#include "core/transit/transit_world.h"
#include "core/utilities/utilities_world.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace quarvane::sim {

// What the answers read: the city as it stands, and the scratch the reachability searches reuse.
struct AnswerSources {
    const TransitWorld& transit;
    const UtilitiesWorld& utilities;
    const CityBuildings& buildings;
    const MarketNames& markets;
    BudgetOnlyScratch& scratch;
    // The running loop's profiler, for the searches' tags; none outside the loop and its messages.
    Profiler* profiler = nullptr;
};

class Subscriptions {
public:
    // How many times each tile of one kind is subscribed; a tile leaves at a count of 0.
    using TileCounts = std::unordered_map<TilePos, std::uint64_t>;
    // Where the answers go.
    using Sink = std::function<void(SimOutputMsg)>;

    // The interval is counted from `time`'s present.
    Subscriptions(Sink sink, Duration send_interval, TimeSource& time);

    // Counts the tile once more, then answers every subscribed tile of the kind.
    void subscribe(SubType kind, TilePos tile, const AnswerSources& city);
    // One count less; a tile without a count is reported on standard error and changes nothing.
    void unsubscribe(SubType kind, TilePos tile);

    const TileCounts& of(SubType kind) const { return counts_[static_cast<std::size_t>(kind)]; }

    // One message per subscribed tile of the kind.
    void answer(SubType kind, const AnswerSources& city);

    // Whether the send interval has passed since the last periodic answers.
    bool due(Instant now) const { return now - last_send_ >= send_interval_; }
    // All seven kinds, each under its tag; the interval then runs again from the time after the sends.
    void answer_all(const AnswerSources& city, Profiler& profiler);

private:
    void send(SimOutputMsg msg) { sink_(std::move(msg)); }

    Sink sink_;
    TimeSource& time_;
    Duration send_interval_;
    Instant last_send_;
    std::array<TileCounts, kSubTypeCount> counts_;
};

} // namespace quarvane::sim

/*
 * Keeps a count per subscribed tile for each kind, and turns each subscribed tile into one query
 * message pushed through the sink. subscribe raises a count and at once answers every tile of that
 * kind, while answer_all answers all seven kinds and restarts the interval the owner tests with
 * due. The helpers in the anonymous namespace read the city through AnswerSources, resolving a
 * tile to the building covering it, so the econ, utility and path-end answers describe that
 * building rather than the lone tile.
 */
#include "core/sim/subscriptions.h"

#include "core/base/broken_invariant.h"
#include "core/base/json/debug.h"
#include "core/base/log_line.h"
#include "core/transit/answers.h"

namespace quarvane::sim {

namespace {

// The building covering `tile`, or none.
const PlacedBldg* covering(const CityBuildings& buildings, TilePos tile) {
    // The tile is looked up as given in the buildings map; a tile with no entry yields null, and
    // the callers then answer for the bare tile.
    auto it = buildings.map().find(tile);
    return it == buildings.map().end() ? nullptr : it->second.get();
}

EconInfo econ_info_at(const AnswerSources& city, TilePos tile) {
    EconInfo info;
    const PlacedBldg* b = covering(city.buildings, tile);
    // No building: both market lists stay empty and the tax keeps its default.
    if (b == nullptr) return info;
    // The prototype's requirements, the building's market states and the market names are all
    // indexed by the same market number, so a state list shorter than the requirements is a broken
    // invariant rather than a silent skip.
    const auto& reqs = b->econ_proto->by_market.by_market;
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        if (i >= b->market_states.size()) broken_invariant("econ answer: market index out of range");
        const std::string& name = city.markets.name(i);
        const BldgMarketState& s = b->market_states[i];
        // A zero cap means the building takes no part in that market, so the market is left out;
        // the last field says whether the minimum is met, e.g. supply_given 3 against
        // supplying_min 5 gives false.
        if (reqs[i].supplying_cap != 0)
            info.supplying_markets.emplace_back(name, s.supply_given, reqs[i].supplying_cap,
                                                s.supply_given >= reqs[i].supplying_min);
        if (reqs[i].demanding_cap != 0)
            info.demanding_markets.emplace_back(name, s.demand_met, reqs[i].demanding_cap,
                                                s.demand_met >= reqs[i].demanding_min);
    }
    info.tax = b->econ_proto->property_tax;
    return info;
}

// Answered for the subscribed tile, computed where the building's utilities are recorded.
UtilInfo util_info_at(const AnswerSources& city, TilePos tile) {
    const PlacedBldg* b = covering(city.buildings, tile);
    // Utilities are read at the building's utility tile, so every tile of one building gets the
    // same answer; an open tile is read as itself.
    return city.utilities.util_info_at(b != nullptr ? b->utility_tile() : tile);
}

VisualPaths paths_end_at(const AnswerSources& city, TilePos tile) {
    std::optional<BuildingFootprint> footprint;
    // With a building, path ends are gathered over its whole rotated footprint; without one,
    // paths_end_rect falls back to the tile alone.
    if (const PlacedBldg* b = covering(city.buildings, tile))
        footprint = BuildingFootprint{b->anchor, b->proto->footprint(), b->rotation};
    return paths_end_answer(city.transit, paths_end_rect(tile, footprint));
}

ReachableTiles reachable_from(const AnswerSources& city, TilePos tile, SurveyMarketType market) {
    ProfilerRef profiler;
    // Outside the running loop there is no profiler, and the search gets a default ProfilerRef.
    if (city.profiler != nullptr) profiler = ProfilerRef(*city.profiler);
    return ReachableTiles{reachable_answer(city.transit, city.scratch, tile, market, profiler)};
}

} // namespace

Subscriptions::Subscriptions(Sink sink, Duration send_interval, TimeSource& time)
    : sink_(std::move(sink)), time_(time), send_interval_(send_interval), last_send_(time.now()) {}

void Subscriptions::subscribe(SubType kind, TilePos tile, const AnswerSources& city) {
    print_out("engine subscribing {} {:?}", sub_type_name(kind), tile);
    // A count rather than a set lets two subscribers of one tile each unsubscribe once before the
    // tile stops being answered.
    counts_[static_cast<std::size_t>(kind)][tile] += 1;
    // Every tile of the kind is answered, not only the new one, so each subscription resends the
    // whole kind.
    answer(kind, city);
}

void Subscriptions::unsubscribe(SubType kind, TilePos tile) {
    print_out("engine unsubscribing {} {:?}", sub_type_name(kind), tile);
    auto& counts = counts_[static_cast<std::size_t>(kind)];
    auto it = counts.find(tile);
    if (it == counts.end()) {
        print_err("Somehow, in sim engine, tried to unsubscribe where there is no count!");
        return;
    }
    // At a count of 0 the tile is erased, so answer never sends for a tile nobody holds.
    if (--it->second == 0) counts.erase(it);
}

void Subscriptions::answer(SubType kind, const AnswerSources& city) {
    const TileCounts& tiles = of(kind);
    switch (kind) {
    case SubType::EconInfo:
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedEconInfo{tile, econ_info_at(city, tile)});
        return;
    case SubType::TrafficInfo:
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedTrafficInfo{tile, traffic_answer(city.transit, tile)});
        return;
    case SubType::UtilInfo:
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedUtilInfo{tile, util_info_at(city, tile)});
        return;
    case SubType::PathsThru:
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedPathsThru{tile, paths_thru_answer(city.transit, tile)});
        return;
    case SubType::PathsEnd:
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedPathsEnd{tile, paths_end_at(city, tile)});
        return;
    case SubType::PassengerReachable:
    case SubType::FreightReachable: {
        // The two reachable kinds share one path and differ only in the market type, which selects
        // the search's modes.
        const SurveyMarketType market =
            kind == SubType::PassengerReachable ? SurveyMarketType::Passenger : SurveyMarketType::Freight;
        for (const auto& [tile, count] : tiles)
            send(SimOutputMsg::QueriedReachable{market, tile, reachable_from(city, tile, market)});
        return;
    }
    }
    // Reached only when kind matches no case, since every case returns.
    broken_invariant("unknown subscription kind");
}

void Subscriptions::answer_all(const AnswerSources& city, Profiler& profiler) {
    // The order is fixed, so within one round the utility answers are sent first and the path-end
    // answers last.
    profiler.scope("send util update", [&] { answer(SubType::UtilInfo, city); });
    profiler.scope("send traffic update", [&] { answer(SubType::TrafficInfo, city); });
    profiler.scope("send econ update", [&] { answer(SubType::EconInfo, city); });
    profiler.scope("send passenger reachable update", [&] { answer(SubType::PassengerReachable, city); });
    profiler.scope("send freight reachable update", [&] { answer(SubType::FreightReachable, city); });
    profiler.scope("send paths thru update", [&] { answer(SubType::PathsThru, city); });
    profiler.scope("send paths end update", [&] { answer(SubType::PathsEnd, city); });
    // Taken after the sends.
    last_send_ = time_.now();
}

} // namespace quarvane::sim

#include "core/econ/survey.h"
#include "core/base/tile_rect.h"

#include "core/base/broken_invariant.h"
#include "core/transit/modes.h"

#include <algorithm>
#include <limits>

#include <tsl/robin_map.h>

namespace quarvane {

namespace {

constexpr std::uint32_t kSummaryCap = std::numeric_limits<std::uint32_t>::max();

const OneMarketReqs& reqs_at(const PlacedBldg& b, std::size_t i) {
    const auto& reqs = b.econ_proto->by_market.by_market;
    if (i >= reqs.size() || i >= b.market_states.size())
        broken_invariant("market index out of range for a surveyed building");
    return reqs[i];
}

// The buildings standing on the surveyed lot's tiles: exactly the buildings whose rectangles overlap
// the lot's, which a survey passes over (the lot would replace them).
class BuildingsUnderLot {
public:
    BuildingsUnderLot(const BuildingTiles& tiles, const PlacedLot& lot) {
        const auto [w, h] = lot.extent();
        TileRect{lot.origin, w, h}.for_each([&](TilePos t) {
            const PlacedBldg* b = tiles.at(t);
            if (b != nullptr && !contains(b)) under_.push_back(b);
        });
    }
    bool contains(const PlacedBldg* b) const {
        return std::find(under_.begin(), under_.end(), b) != under_.end();
    }

private:
    std::vector<const PlacedBldg*> under_;
};

// Whether a reached building counts for a survey: not standing on the lot, not under construction.
bool counts_for(const PlacedBldg& b, const BuildingsUnderLot& under) {
    return !under.contains(&b) && !b.under_construction();
}

// Whether a building could add anything to a survey over `markets` markets. Only a building that uses
// exactly its caps on both sides of every market adds nothing to the totals and joins no set (roads,
// for one, have no markets to speak of); one whose records are short stays in, so that the survey's
// own checks meet it.
bool may_offer_room(const PlacedBldg& b, std::size_t markets) {
    const auto& reqs = b.econ_proto->by_market.by_market;
    if (b.market_states.size() > reqs.size() || markets > b.market_states.size()) return true;
    for (std::size_t i = 0; i < markets; ++i) {
        const BldgMarketState& s = b.market_states[i];
        if (s.demand_met != reqs[i].demanding_cap || s.supply_given != reqs[i].supplying_cap) return true;
    }
    return false;
}

} // namespace

bool surveys_pass_over(const PlacedBldg& b, std::size_t markets) {
    return b.under_construction() || !may_offer_room(b, markets);
}

namespace {

// Building pointers spread over the buckets: they are aligned, and close together.
struct BuildingPtrHash {
    std::size_t operator()(const PlacedBldg* p) const noexcept {
        std::uint64_t z = reinterpret_cast<std::uintptr_t>(p);
        z = (z ^ (z >> 31)) * 0x7fb5d329728ea185ULL;
        return static_cast<std::size_t>(z ^ (z >> 27));
    }
};

// The reached buildings of one survey, each once, by pointer: its place in the survey's list, or
// kSkipped for one that does not count.
class ReachedBuildings {
public:
    static constexpr std::uint32_t kSkipped = 0xFFFFFFFFu;

    // The place of `b`, and whether this is the first time it was met (the place is then to be set).
    std::pair<std::uint32_t*, bool> meet(const PlacedBldg* b) {
        if (b == last_) return {last_place_, false};
        auto [it, inserted] = places_.try_emplace(b, kSkipped);
        last_ = b;
        last_place_ = &it.value();
        return {last_place_, inserted};
    }

private:
    tsl::robin_map<const PlacedBldg*, std::uint32_t, BuildingPtrHash> places_;
    // Neighbouring reached tiles often belong to one building.
    const PlacedBldg* last_ = nullptr;
    std::uint32_t* last_place_ = nullptr;
};

// Whether node `n` (index `ni`) reaches a building better than node `m` (index `mi`): more capacity,
// then less budget left; on a full tie the node the search made first, so that the choice does not
// hang on the order in which the reached tiles are visited.
bool better_arrival(const ExploreNode& n, std::uint32_t ni, const ExploreNode& m, std::uint32_t mi) {
    if (n.capacity != m.capacity) return n.capacity > m.capacity;
    if (n.budget != m.budget) return n.budget < m.budget;
    return ni < mi;
}

} // namespace

void add_capped(SurveyTotals& totals, const PlacedBldg& building, std::uint32_t cap) {
    const std::uint64_t c = cap;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        const OneMarketReqs& r = reqs_at(building, i);
        const BldgMarketState& s = building.market_states[i];
        totals[i].demand_offered += std::min(c, r.demanding_cap - s.demand_met);
        totals[i].supply_offered += std::min(c, r.supplying_cap - s.supply_given);
    }
}

void record(std::vector<MarketSurvey>& surveys, const PlacedBldg& building, const SurveyEntry& entry) {
    const bool met = building.markets_met();
    for (std::size_t j = 0; j < surveys.size(); ++j) {
        const OneMarketReqs& r = reqs_at(building, j);
        const BldgMarketState& s = building.market_states[j];
        MarketSurvey& m = surveys[j];
        if (s.demand_met < r.demanding_cap) (met ? m.demand_room_met : m.demand_room_unmet).add(entry);
        if (s.supply_given < r.supplying_cap) (met ? m.supply_room_met : m.supply_room_unmet).add(entry);
    }
}

void SurveySet::finish() {
    std::stable_sort(entries_.begin(), entries_.end(), SurveyEntryOrder{});
    const auto equal = [](const SurveyEntry& a, const SurveyEntry& b) {
        return !SurveyEntryOrder{}(a, b) && !SurveyEntryOrder{}(b, a);
    };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), equal), entries_.end());
}

void finish_sets(std::vector<MarketSurvey>& surveys) {
    for (MarketSurvey& m : surveys) {
        for (SurveySet* set :
             {&m.demand_room_unmet, &m.demand_room_met, &m.supply_room_unmet, &m.supply_room_met})
            set->finish();
    }
}

namespace {

// One summary survey of one market type: the room of every building reached, each once. With a goal,
// the search ends as soon as the room found meets the goal in this type's markets; returns whether it did.
// Without a goal its three steps run one after the other; with one, the buildings are deduplicated and
// counted as the search reaches them (so that it can stop early), which is charged to "explore
// hypothetical", and the two later tags open and close at once so the report keeps its keys.
bool summarize_reached(const SurveyWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& lot,
                       SurveyMarketType type, SurveyGoal goal, SurveyTotals& totals, ProfilerRef profiler) {
    totals = new_survey_totals(world.markets);
    if (!goal.empty() && goal_met_in(goal, totals, type, world.markets)) return true;
    ReachedBuildings seen;
    const BuildingsUnderLot under(world.building_tiles, lot);
    BuildingTiles::Reader tiles(world.building_tiles);
    // The building at `tile` if it is met here for the first time and offers room to this lot.
    const auto first_counted = [&](TilePos tile) -> const PlacedBldg* {
        const PlacedBldg* b = tiles.with_room_at(tile);
        if (b == nullptr || !seen.meet(b).second) return nullptr;
        if (!counts_for(*b, under) || !may_offer_room(*b, world.markets.len())) return nullptr;
        return b;
    };
    if (goal.empty()) {
        std::span<const TileMode> reached;
        {
            ProfileTag tag(profiler, "explore hypothetical");
            reached = explore_hypothetical_budget_only(world.transit, scratch, lot, kExploreBudget,
                                                       survey_market_modes(type), profiler);
        }
        std::vector<const PlacedBldg*> counted;
        {
            ProfileTag tag(profiler, "deduplicate buildings");
            for (const TileMode& tm : reached)
                if (const PlacedBldg* b = first_counted(tm.tile)) counted.push_back(b);
        }
        ProfileTag tag(profiler, "summarize");
        for (const PlacedBldg* b : counted)
            add_capped(totals, *b, kSummaryCap);
        return false;
    }
    bool stopped = false;
    {
        ProfileTag tag(profiler, "explore hypothetical");
        stopped = explore_hypothetical_budget_only_until(
            world.transit, scratch, lot, kExploreBudget, survey_market_modes(type),
            [&](TilePos tile) {
                const PlacedBldg* b = first_counted(tile);
                if (b == nullptr) return false;
                add_capped(totals, *b, kSummaryCap);
                return goal_met_in(goal, totals, type, world.markets);
            },
            profiler);
    }
    { ProfileTag tag(profiler, "deduplicate buildings"); }
    { ProfileTag tag(profiler, "summarize"); }
    return stopped;
}

} // namespace

SurveyTotals survey_summary_only(const SurveyWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& lot,
                                 SurveyMarketType type, ProfilerRef profiler) {
    SurveyTotals totals;
    summarize_reached(world, scratch, lot, type, {}, totals, profiler);
    return totals;
}

FullSurvey survey_full(const SurveyWorld& world, FullExploreScratch& scratch, const PlacedLot& lot,
                       SurveyMarketType type, ProfilerRef profiler) {
    FullSurvey out;
    std::shared_ptr<const FullExploreResult> explored;
    {
        ProfileTag tag(profiler, "explore hypothetical");
        explored = explore_hypothetical_full(world.transit, scratch, profiler, lot, kExploreBudget,
                                             survey_market_modes(type));
    }
    struct Best {
        const PlacedBldg* building;
        std::uint32_t node;
    };
    std::vector<Best> counted;
    {
        ProfileTag tag(profiler, "deduplicate buildings");
        ReachedBuildings seen;
        const BuildingsUnderLot under(world.building_tiles, lot);
        BuildingTiles::Reader tiles(world.building_tiles);
        for (const auto& [tile, index] : explored->tiles()) {
            const PlacedBldg* b = tiles.with_room_at(tile);
            if (b == nullptr) continue;
            const auto [place, first] = seen.meet(b);
            if (first) {
                if (counts_for(*b, under) && may_offer_room(*b, world.markets.len())) {
                    *place = static_cast<std::uint32_t>(counted.size());
                    counted.push_back(Best{b, index});
                }
                continue;
            }
            if (*place == ReachedBuildings::kSkipped) continue;
            Best& best = counted[*place];
            if (better_arrival(explored->node(index), index, explored->node(best.node), best.node))
                best.node = index;
        }
    }
    ProfileTag tag(profiler, "summarize");
    out.totals = new_survey_totals(world.markets);
    out.markets.resize(world.markets.len());
    for (const Best& best : counted) {
        const ExploreNode& n = explored->node(best.node);
        const SurveyEntry entry{n.capacity, n.budget, best.building->anchor, TilePos{n.x, n.y}, best.node};
        record(out.markets, *best.building, entry);
        add_capped(out.totals, *best.building, n.capacity);
    }
    finish_sets(out.markets);
    out.explored = std::move(explored);
    return out;
}

void merge_totals(SurveyTotals& into, const SurveyTotals& from, SurveyMarketType type,
                  const MarketNames& markets) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i >= into.size()) broken_invariant("survey totals longer than the caller's");
        const bool freight = markets.is_freight(i);
        if (freight != (type == SurveyMarketType::Freight)) continue;
        into[i].demand_offered += from[i].demand_offered;
        into[i].supply_offered += from[i].supply_offered;
    }
}

SummaryTotals get_summative_surveys_until_met(const SurveyWorld& world, BudgetOnlyScratch& scratch,
                                              const PlacedLot& lot, SurveyGoal goal, ProfilerRef profiler,
                                              WhenGoalUnmet unmet) {
    ProfileTag outer(profiler, "get_summative_surveys");
    constexpr std::array<SurveyMarketType, 2> kTypes{SurveyMarketType::Passenger, SurveyMarketType::Freight};
    std::array<SurveyTotals, 2> one;
    std::array<bool, 2> stopped{};
    SummaryTotals out{new_survey_totals(world.markets), false};
    const auto survey = [&](std::size_t i) {
        ProfileTag type_tag(profiler, kTypes[i] == SurveyMarketType::Passenger ? "Passenger" : "Freight");
        {
            ProfileTag tag(profiler, "buildings.survey_summary_only");
            stopped[i] = summarize_reached(world, scratch, lot, kTypes[i], goal, one[i], profiler);
        }
        ProfileTag tag(profiler, "summarize");
        // A type surveyed again replaces what its first survey merged.
        for (std::size_t m = 0; m < out.totals.size(); ++m)
            if (world.markets.is_freight(m) == (kTypes[i] == SurveyMarketType::Freight)) out.totals[m] = {};
        merge_totals(out.totals, one[i], kTypes[i], world.markets);
    };
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        survey(i);
        // A survey that ran to its end without meeting the goal in its markets dooms the goal: then
        // the caller needs the whole totals, and every type is surveyed to its end.
        if (!goal.empty() && !stopped[i] && !goal_met_in(goal, one[i], kTypes[i], world.markets)) goal = {};
    }
    // Only a goal found unreachable leaves a stopped survey behind with an empty goal.
    const bool verdicts_suffice = unmet == WhenGoalUnmet::goal_verdicts;
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        if (goal.empty() && stopped[i] && !verdicts_suffice) survey(i);
    }
    out.complete = !stopped[0] && !stopped[1];
    return out;
}

SurveyTotals get_summative_surveys(const SurveyWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& lot,
                                   ProfilerRef profiler) {
    return get_summative_surveys_until_met(world, scratch, lot, {}, profiler).totals;
}

FullSurveys get_full_surveys(const SurveyWorld& world, FullExploreScratch& scratch, const PlacedLot& lot,
                             ProfilerRef profiler) {
    FullSurveys out;
    out.totals = new_survey_totals(world.markets);
    for (SurveyMarketType t : {SurveyMarketType::Passenger, SurveyMarketType::Freight}) {
        ProfileTag type_tag(profiler, t == SurveyMarketType::Passenger ? "Passenger" : "Freight");
        FullSurvey one;
        {
            ProfileTag tag(profiler, "buildings.survey");
            one = survey_full(world, scratch, lot, t, profiler);
        }
        ProfileTag tag(profiler, "summarize");
        merge_totals(out.totals, one.totals, t, world.markets);
        out.by_type[static_cast<int>(t)] = std::move(one.markets);
        out.explored[static_cast<int>(t)] = std::move(one.explored);
    }
    return out;
}

Path FullSurveys::path_of(SurveyMarketType t, const SurveyEntry& entry) const {
    const auto& explored_of_type = explored[static_cast<int>(t)];
    if (!explored_of_type || entry.node >= explored_of_type->node_count())
        broken_invariant("survey entry without its exploration node");
    return explored_of_type->to_path(explored_of_type->node(entry.node));
}

namespace {

bool same_tile_in_world(const TransitTileProto& a, unsigned ra, const TransitTileProto& b, unsigned rb) {
    if (a.transfers != b.transfers || a.thru.size() != b.thru.size()) return false;
    for (auto ia = a.thru.begin(), ib = b.thru.begin(); ia != a.thru.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.time_cost != ib->second.time_cost ||
            ia->second.limit != ib->second.limit)
            return false;
        for (unsigned side = 0; side < 4; ++side) {
            if (ia->second.ingress_lurd[lot_side(side, ra)] != ib->second.ingress_lurd[lot_side(side, rb)])
                return false;
        }
    }
    return true;
}

} // namespace

bool same_world_tiles(const PlacedLot& a, const PlacedLot& b) {
    if (!a.proto || !b.proto) broken_invariant("lot without a prototype");
    if (a.origin != b.origin || a.extent() != b.extent()) return false;
    if (a.proto->anything_aboveground != b.proto->anything_aboveground ||
        a.proto->anything_underground != b.proto->anything_underground)
        return false;
    if (a.proto == b.proto && a.rotation == b.rotation) return true;
    const auto [w, h] = a.extent();
    bool same = true;
    TileRect{a.origin, w, h}.for_each([&](TilePos t) {
        if (!same) return;
        const TransitTileProto& ta = a.tile_at(t.x, t.y);
        const TransitTileProto& tb = b.tile_at(t.x, t.y);
        if (&ta == &tb && a.rotation == b.rotation) return;
        if (!same_tile_in_world(ta, a.rotation, tb, b.rotation)) same = false;
    });
    return same;
}

namespace {

bool market_met(const OneMarketReqs& r, const MarketTotals& t) {
    // Compared as signed 64-bit values.
    const auto s = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    if (r.demanding_min != 0 && s(t.supply_offered) < s(r.demanding_min)) return false;
    if (r.supplying_min != 0 && s(t.demand_offered) < s(r.supplying_min)) return false;
    return true;
}

} // namespace

bool met_by(const AllMarketsReqs& reqs, const SurveyTotals& totals) {
    const auto& by_market = reqs.by_market.by_market;
    for (std::size_t i = 0; i < by_market.size(); ++i) {
        if (i >= totals.size()) broken_invariant("requirement test: market index out of range");
        if (!market_met(by_market[i], totals[i])) return false;
    }
    return true;
}

namespace {

// The capacities of the entries of two sets added up, as far as `enough`.
std::uint64_t capacity_up_to(const SurveySet& first, const SurveySet& second, std::uint64_t enough) {
    std::uint64_t sum = 0;
    for (const SurveySet* set : {&first, &second}) {
        for (const SurveyEntry& e : *set) {
            if (sum >= enough) return sum;
            sum += e.capacity;
        }
    }
    return sum;
}

} // namespace

bool connections_could_meet(const AllMarketsReqs& reqs, const FullSurveys& surveys,
                            const MarketNames& markets) {
    const auto& by_market = reqs.by_market.by_market;
    for (std::size_t i = 0; i < by_market.size(); ++i) {
        const OneMarketReqs& r = by_market[i];
        if (r.demanding_min == 0 && r.supplying_min == 0) continue;
        const auto& of_type =
            surveys.of(markets.is_freight(i) ? SurveyMarketType::Freight : SurveyMarketType::Passenger);
        if (i >= of_type.size()) broken_invariant("survey without the market being connected");
        const MarketSurvey& m = of_type[i];
        if (capacity_up_to(m.supply_room_unmet, m.supply_room_met, r.demanding_min) < r.demanding_min ||
            capacity_up_to(m.demand_room_unmet, m.demand_room_met, r.supplying_min) < r.supplying_min)
            return false;
    }
    return true;
}

bool goal_met(SurveyGoal goal, const SurveyTotals& totals) {
    return std::all_of(goal.begin(), goal.end(),
                       [&](const BldgProtoRef& p) { return met_by(*p->econ_proto, totals); });
}

bool goal_met_in(SurveyGoal goal, const SurveyTotals& totals, SurveyMarketType type,
                 const MarketNames& markets) {
    const bool freight = type == SurveyMarketType::Freight;
    for (const BldgProtoRef& p : goal) {
        const auto& by_market = p->econ_proto->by_market.by_market;
        for (std::size_t i = 0; i < by_market.size(); ++i) {
            if (i >= totals.size()) broken_invariant("requirement test: market index out of range");
            if (markets.is_freight(i) == freight && !market_met(by_market[i], totals[i])) return false;
        }
    }
    return true;
}

} // namespace quarvane

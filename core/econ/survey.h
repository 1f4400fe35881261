#pragma once

// Market surveys: what the buildings reachable by transit from a (possibly hypothetical) lot still
// offer in every market, and for the full survey, which of them to connect to first.

#include "core/base/survey_market_type.h"
#include "core/econ/building_tiles.h"
#include "core/econ/placed_bldg.h"
#include "core/protos/markets.h"
#include "core/transit/explore.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quarvane {

struct MarketTotals {
    // What the surveyed buildings can still deliver in the market.
    std::uint64_t supply_offered = 0;
    // What they can still take.
    std::uint64_t demand_offered = 0;

    friend bool operator==(const MarketTotals&, const MarketTotals&) = default;
};

// One entry per market of the manifest.
using SurveyTotals = std::vector<MarketTotals>;

inline SurveyTotals new_survey_totals(const MarketNames& markets) {
    return SurveyTotals(markets.len());
}

// Adds one building's remaining room in every market, each side at most `cap`.
void add_capped(SurveyTotals& totals, const PlacedBldg& building, std::uint32_t cap);

// Whether every survey over `markets` markets passes over the building as it stands: it is under
// construction, or uses its caps on both sides of every market. The dense building index marks such
// buildings roomless.
bool surveys_pass_over(const PlacedBldg& building, std::size_t markets);

// One reached building in a market set: the exploration node that reached it.
struct SurveyEntry {
    std::uint32_t capacity = 0;
    // Budget remaining on arrival.
    std::uint32_t budget = 0;
    // The building's anchor: the last ordering key, so that two buildings reached alike both stay. A
    // side that needs them both (each too small alone) could not connect with only the first.
    TilePos building;
    // The node's tile and its index in the exploration result.
    TilePos tile;
    std::uint32_t node = 0;
};

// Largest capacity first, then smallest budget, then by building.
struct SurveyEntryOrder {
    bool operator()(const SurveyEntry& a, const SurveyEntry& b) const {
        if (a.capacity != b.capacity) return a.capacity > b.capacity;
        if (a.budget != b.budget) return a.budget < b.budget;
        if (a.building.x != b.building.x) return a.building.x < b.building.x;
        return a.building.y < b.building.y;
    }
};

// The entries of one market set in SurveyEntryOrder. Filled by `add`, then put in order by `finish`,
// which keeps of entries equal in that order only the first added.
class SurveySet {
public:
    using const_iterator = std::vector<SurveyEntry>::const_iterator;

    void add(const SurveyEntry& entry) { entries_.push_back(entry); }
    void finish();

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<SurveyEntry> entries_;
};

struct MarketSurvey {
    SurveySet demand_room_unmet;
    SurveySet demand_room_met;
    SurveySet supply_room_unmet;
    SurveySet supply_room_met;
};

// Puts one reached building into the sets of every market where it has room; `finish_sets` orders
// them once every building is in.
void record(std::vector<MarketSurvey>& surveys, const PlacedBldg& building, const SurveyEntry& entry);
void finish_sets(std::vector<MarketSurvey>& surveys);

struct FullSurvey {
    std::vector<MarketSurvey> markets;
    SurveyTotals totals;
    // Holds the nodes the entries name, so that their paths can be built.
    std::shared_ptr<const FullExploreResult> explored;
};

// The full surveys of both market types, their totals merged by type.
struct FullSurveys {
    std::array<std::vector<MarketSurvey>, 2> by_type;
    std::array<std::shared_ptr<const FullExploreResult>, 2> explored;
    SurveyTotals totals;

    const std::vector<MarketSurvey>& of(SurveyMarketType t) const { return by_type[static_cast<int>(t)]; }
    // The path from the entry's building back to the surveyed lot.
    Path path_of(SurveyMarketType t, const SurveyEntry& entry) const;
};

// What one survey needs of the city.
struct SurveyWorld {
    const TransitWorld& transit;
    const BuildingsMap& buildings;
    // The same buildings by tile in dense chunks, which the surveys read; buildings they pass over
    // may be marked roomless there (see surveys_pass_over).
    const BuildingTiles& building_tiles;
    const MarketNames& markets;
};

SurveyTotals survey_summary_only(const SurveyWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& lot,
                                 SurveyMarketType type, ProfilerRef profiler = {});
FullSurvey survey_full(const SurveyWorld& world, FullExploreScratch& scratch, const PlacedLot& lot,
                       SurveyMarketType type, ProfilerRef profiler = {});

// Adds a survey's totals of type `type` into `into`, only for the markets of that type.
void merge_totals(SurveyTotals& into, const SurveyTotals& from, SurveyMarketType type,
                  const MarketNames& markets);

// The summary-only surveys of both types, merged. Zone growth's cheap test.
SurveyTotals get_summative_surveys(const SurveyWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& lot,
                                   ProfilerRef profiler = {});

// Prototypes a summary survey is asked about: whether every one of their requirements could be met.
// Buildings found only add room, so a survey may stop as soon as the room found meets them all.
using SurveyGoal = std::span<const BldgProtoRef>;

struct SummaryTotals {
    SurveyTotals totals;
    // False when a survey stopped early: then every prototype of the goal is met, and the totals may
    // be short of what complete surveys would find.
    bool complete = true;
};

// What a caller needs of summary totals that do not meet its goal.
enum class WhenGoalUnmet {
    // Complete totals: the caller tests prototypes beyond the goal.
    whole_totals,
    // Only the goal's prototypes are tested: a type whose survey stopped with the goal met in its
    // markets is not surveyed again, since complete totals could only add to what meets them there.
    goal_verdicts,
};

// The summary-only surveys of both types, each ending as soon as the goal is met in its markets (an
// empty goal never is). Either the totals are complete, or they meet every prototype of the goal, or
// (with WhenGoalUnmet::goal_verdicts) they pass and fail every prototype of the goal exactly as
// complete totals would.
SummaryTotals get_summative_surveys_until_met(const SurveyWorld& world, BudgetOnlyScratch& scratch,
                                              const PlacedLot& lot, SurveyGoal goal,
                                              ProfilerRef profiler = {},
                                              WhenGoalUnmet unmet = WhenGoalUnmet::whole_totals);
// The full surveys of both types, for connecting a building to its markets.
FullSurveys get_full_surveys(const SurveyWorld& world, FullExploreScratch& scratch, const PlacedLot& lot,
                             ProfilerRef profiler = {});

// Whether two lots lay exactly the same tiles over the world: same rectangle, and on every world tile
// the same modes with the same costs, limits, open world sides and transfers. Explorations from two such
// lots reach the same places, so their surveys agree; a lot that looks alike in several rotations need
// be surveyed only once.
bool same_world_tiles(const PlacedLot& a, const PlacedLot& b);

// The requirement test: every market minimum could be met from the totals.
bool met_by(const AllMarketsReqs& reqs, const SurveyTotals& totals);
// Whether connecting a new building of `reqs` from these surveys could meet every market minimum. Each
// side connects at most once to every entry of the sets it draws from (for a demand the supply sets,
// for a supply the demand sets), and a connection carries at most its entry's capacity: where those
// capacities add up to less than a minimum, connecting must fail. The totals cannot tell: they count
// what the buildings reached still offer, which paths that carry nothing do not bring.
bool connections_could_meet(const AllMarketsReqs& reqs, const FullSurveys& surveys,
                            const MarketNames& markets);
// Every prototype of the goal passes the requirement test; in `goal_met_in`, counting only the
// markets of one type.
bool goal_met(SurveyGoal goal, const SurveyTotals& totals);
bool goal_met_in(SurveyGoal goal, const SurveyTotals& totals, SurveyMarketType type,
                 const MarketNames& markets);

} // namespace quarvane

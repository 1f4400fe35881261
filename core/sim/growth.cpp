// Zone growth: for one recheck key, the best-paying prototype whose requirements would be met there
// grows, replacing what stands in the way when it pays clearly more.

#include "core/base/tile_rect.h"
#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <random>

namespace quarvane::sim {

namespace {

// The prototypes of one lot group that pass the cheap influence and utility tests at a place.
struct Group {
    const TransitLotProtoRef* lot;
    std::vector<std::pair<std::uint64_t, std::vector<BldgProtoRef>>> by_tax; // largest first
};

// A newcomer must bring at least 20 % more tax than it displaces, and at least 1 on empty land.
std::uint64_t tax_floor(std::uint64_t displaced) {
    const std::uint64_t t = displaced / 5; // W * 20 / 100 without overflowing
    const std::uint64_t add = t == 0 ? 1 : t;
    return displaced > UINT64_MAX - add ? UINT64_MAX : displaced + add;
}

// The largest property tax of any prototype in the table.
std::uint64_t top_tax(const ProtoIndex::LotTable& table) {
    std::uint64_t top = 0;
    for (const auto& [lot, group] : table)
        if (!group.empty()) top = std::max(top, group.rbegin()->first);
    return top;
}

} // namespace

std::uint64_t ControlState::survey_reach_of(const TransitLotProto& lot) const {
    return survey_reach(std::min(cheapest_crossing_, cheapest_time_cost(lot)));
}

void ControlState::do_recheck(const RecheckKey& key, Profiler& profiler) {
    ++counters_.rechecks;
    const GrowthPlan plan = plan_growth(key, profiler);
    if (!plan.candidates.empty() && apply_growth(key, plan, profiler)) return;
    profiler.scope("no best, econ restore", [&] { recheck_building_at(key.anchor, profiler); });
}

GrowthPlan ControlState::plan_growth(const RecheckKey& key, Profiler& profiler) {
    GrowthPlan plan;
    {
        ProfileScope tag(profiler, "zone_dest_by_rotmod");
        plan.dests = zone_dests(key);
    }
    ProfileScope tag(profiler, "rot 0..4");
    plan.candidates = growth_candidates(key, plan.dests, profiler);
    return plan;
}

std::array<ZoneDest, 2> ControlState::zone_dests(const RecheckKey& key) const {
    const TilePos anchor = key.anchor;
    const std::int32_t w = key.footprint[0];
    const std::int32_t h = key.footprint[1];
    std::array<ZoneDest, 2> dests;
    {
        const auto zone = zone_map_.zone_at(anchor);
        for (int parity = 0; parity < 2; ++parity) {
            const std::int32_t cw = parity == 0 ? w : h;
            const std::int32_t ch = parity == 0 ? h : w;
            ZoneDest& d = dests[parity];
            if (!zone || !zone_map_.all_tiles_zoned(anchor, cw, ch, *zone)) continue;
            d.zone = zone;
            TileRect{anchor, cw, ch}.for_each([&](TilePos t) {
                auto it = buildings_.map().find(t);
                if (it == buildings_.map().end()) return;
                if (std::find(d.in_the_way.begin(), d.in_the_way.end(), it->second->anchor) ==
                    d.in_the_way.end())
                    d.in_the_way.push_back(it->second->anchor);
            });
            d.displaced_tax = ZoneMap::displaced_tax(anchor, cw, ch, buildings_view_);
        }
    }
    return dests;
}

std::vector<GrowthCandidate> ControlState::growth_candidates(const RecheckKey& key,
                                                             const std::array<ZoneDest, 2>& dests,
                                                             Profiler& profiler) {
    const TilePos anchor = key.anchor;
    std::vector<GrowthCandidate> candidates;
    std::optional<std::uint64_t> best_tax;
    // The surveys of this recheck. Nothing changes the city until "best eval", and most zoned lots look
    // the same in every rotation, so one survey per distinct lot serves all four. A survey asked about
    // the best-paying prototypes of a group stops once it has found enough for all of them; such
    // totals serve a later question only when they meet all of its prototypes too.
    // Totals that meet no goal and are not complete were taken for the verdicts of one goal's
    // prototypes alone, and serve only a question about the same prototypes.
    struct Surveyed {
        PlacedLot lot;
        SummaryTotals summary;
        std::vector<BldgProtoRef> verdicts_only_for;
    };
    std::vector<Surveyed> surveyed;
    const auto summary_of = [&](const PlacedLot& hypo, SurveyGoal goal,
                                WhenGoalUnmet unmet) -> const SurveyTotals& {
        auto it = std::find_if(surveyed.begin(), surveyed.end(),
                               [&](const Surveyed& s) { return same_world_tiles(s.lot, hypo); });
        if (it != surveyed.end() &&
            (it->summary.complete || goal_met(goal, it->summary.totals) ||
             (unmet == WhenGoalUnmet::goal_verdicts && std::ranges::equal(goal, it->verdicts_only_for))))
            return it->summary.totals;
        ++counters_.summary_surveys;
        Surveyed fresh{hypo,
                       get_summative_surveys_until_met(survey_world(), exploration_scratch_, hypo, goal,
                                                       profiler, unmet),
                       {}};
        if (!fresh.summary.complete && !goal_met(goal, fresh.summary.totals))
            fresh.verdicts_only_for.assign(goal.begin(), goal.end());
        if (it != surveyed.end()) return (*it = std::move(fresh)).summary.totals;
        return surveyed.emplace_back(std::move(fresh)).summary.totals;
    };
    // A survey finds at most what the buildings within its reach still offer. A group none of whose
    // prototypes (from the threshold up) could be met even by that would only be surveyed to be refused.
    const auto worth_surveying = [&](const Group& g, const PlacedLot& hypo, std::uint64_t threshold) {
        const auto [lw, lh] = hypo.extent();
        const SurveyTotals room =
            buildings_.room_index().room_near(hypo.origin, lw, lh, survey_reach_of(*hypo.proto));
        for (const auto& [tax, protos] : g.by_tax) {
            if (tax < threshold) break;
            for (const BldgProtoRef& p : protos)
                if (met_by(*p->econ_proto, room)) return true;
        }
        return false;
    };
    // Every prototype of a footprint has the same utility tile in a rotation, and nothing changes the
    // networks during the plan: each network's spare capacity at a tile is looked up once.
    struct Spare {
        UtilId util;
        TilePos tile;
        std::uint64_t amount;
    };
    std::vector<Spare> spares;
    const auto spare_at = [&](UtilId util, TilePos tile) {
        for (const Spare& s : spares)
            if (s.util == util && s.tile == tile) return s.amount;
        return spares.emplace_back(Spare{util, tile, utilities_.spare_capacity_at(util, tile)}).amount;
    };
    {
        for (std::uint8_t r = 0; r < 4; ++r) {
            const ZoneDest& d = dests[r % 2];
            if (!d.zone) continue;
            std::uint64_t threshold = std::max(tax_floor(d.displaced_tax), best_tax.value_or(0));
            const ProtoIndex::LotTable* table = protos_->index.lookup(key.footprint, *d.zone);
            if (table == nullptr) continue;
            // Where what stands already pays about the most this zone has for the footprint, no group
            // can pass the threshold: the influence and utility tests of its prototypes are left out.
            if (top_tax(*table) < threshold) continue;

            std::vector<Group> groups;
            for (const auto& [lot, group] : *table) {
                Group g{&lot, {}};
                for (auto it = group.rbegin(); it != group.rend(); ++it) {
                    std::vector<BldgProtoRef> fit;
                    for (const BldgProtoRef& p : it->second) {
                        const AoeReqs& q = p->aoe_reqs;
                        if (!influences_.reqs_met(InfluenceLimits{q.max_pollution, q.min_fire_safety,
                                                                  q.min_healthcare, q.min_crime_safety,
                                                                  q.min_education},
                                                  anchor))
                            continue;
                        const TilePos ut = utility_tile_of(p->footprint(), anchor, r);
                        const bool utils_ok =
                            std::all_of(p->util.util_consume.begin(), p->util.util_consume.end(),
                                        [&](const auto& c) { return spare_at(c.first, ut) >= c.second; });
                        if (utils_ok) fit.push_back(p);
                    }
                    if (!fit.empty()) g.by_tax.emplace_back(it->first, std::move(fit));
                }
                if (!g.by_tax.empty()) groups.push_back(std::move(g));
            }
            std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
                return a.by_tax.front().first > b.by_tax.front().first;
            });

            for (const Group& g : groups) {
                if (g.by_tax.front().first < threshold) continue;
                const PlacedLot hypo{*g.lot, anchor, r};
                if (!worth_surveying(g, hypo, threshold)) continue;
                // When every prototype of the best-paying level is met, the levels below do not count,
                // so finding that much is enough. When it is not, the levels below count only where
                // one still pays the threshold; otherwise the best-paying level's verdicts are all
                // that is asked.
                const bool levels_below_count = g.by_tax.size() > 1 && g.by_tax[1].first >= threshold;
                const SurveyTotals totals = summary_of(hypo, g.by_tax.front().second,
                                                       levels_below_count ? WhenGoalUnmet::whole_totals
                                                                          : WhenGoalUnmet::goal_verdicts);
                for (const auto& [tax, protos] : g.by_tax) {
                    if (tax < threshold) break;
                    for (const BldgProtoRef& p : protos) {
                        if (!met_by(*p->econ_proto, totals)) continue;
                        if (!best_tax || tax > *best_tax) {
                            best_tax = tax;
                            threshold = tax;
                            candidates.clear();
                        }
                        candidates.push_back(GrowthCandidate{p, r});
                    }
                }
            }
        }
    }
    return candidates;
}

bool ControlState::apply_growth(const RecheckKey& key, const GrowthPlan& plan, Profiler& profiler) {
    const TilePos anchor = key.anchor;
    const auto& candidates = plan.candidates;
    ProfileScope best_scope(profiler, "best eval");
    std::uniform_int_distribution<std::size_t> draw(0, candidates.size() - 1);
    const GrowthCandidate chosen = candidates[draw(growth_random_)];
    const ZoneDest& d = plan.dests[chosen.rotation % 2];
    if (!d.zone) broken_invariant("growth candidate for a rectangle without a zone");
    const FullSurveys surveys =
        full_surveys_of(PlacedLot{chosen.proto->transit_proto, anchor, chosen.rotation}, profiler);
    // The summary surveys that chose the candidate count what the buildings in reach still offer, not
    // what a path can carry to them: past a road tile whose load has reached its limit a path carries
    // nothing. A newcomer whose connections must fall short would start abandoning as it grows, be
    // demolished and grow again with every burst its demolition sets off; nothing grows here instead.
    if (!connections_could_meet(*chosen.proto->econ_proto, surveys, protos_->market_names)) {
        ++counters_.growths_refused;
        return false;
    }
    auto building = PlacedBldg::make(chosen.proto, anchor, chosen.rotation, protos_->market_names.len(),
                                     clock_.tick_count());
    for (const TilePos a : d.in_the_way) {
        auto it = buildings_.map().find(a);
        if (it == buildings_.map().end())
            broken_invariant("building in the way missing from the buildings map");
        const PlacedBldgRef old = it->second;
        profiler.scope("demolish_building", [&] { demolish_building_at(old, profiler); });
    }
    insert_building(building, true, profiler);
    ++counters_.grown;
    const bool met = profiler.scope("try meeting all market reqs",
                                    [&] { return try_meeting_all_market_reqs(*building, surveys); });
    if (!met || !influences_met(*building) || !utilities_met_at(anchor)) start_abandonment(*building);
    return true;
}

} // namespace quarvane::sim

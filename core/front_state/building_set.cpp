/*
 * Keeps one set of placed buildings: a map from every footprint tile to its building, plus
 * construction start ticks, abandoned origins, and upkeep, tax and abandoned-tax totals that are
 * only ever updated incrementally. place_new builds a pooled record and hands it to insert, which
 * first evicts every overlapping building through remove_for and then claims the whole footprint.
 * All tile writes pass through set_tile or erase_tile, which stamp tiles_version_ and keep the
 * influence index in step. Every change to the construction or abandonment records stamps
 * status_version_, which invalidates the per-building origin_status memo. Stamps come from one
 * process-wide counter, so two sets never share a value.
 */
#include "core/front_state/building_set.h"

#include "core/base/broken_invariant.h"
#include "core/front_state/money.h"
#include "core/front_state/record_pool.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <utility>

namespace quarvane::front_state {

// Widths above 255 stop the program rather than being clamped, so the result always lies in
// 0..255.
std::int32_t footprint_width(const BldgProto& proto) {
    if (!proto.econ_proto) broken_invariant(fmt::format("prototype '{}' has no econ_proto", proto.name));
    const std::uint64_t w = proto.econ_proto->width;
    if (w > 255) broken_invariant(fmt::format("prototype '{}' has footprint width {}", proto.name, w));
    return static_cast<std::int32_t>(w);
}

// Only a present impact with intensity above zero counts. A prototype whose five impacts are all
// absent or zero emits nothing and stays out of the influence index.
bool emits_influence(const BldgProto& proto) {
    const auto emits = [](const std::optional<AoeImpact>& impact) { return impact && impact->intensity > 0; };
    return emits(proto.pollution) || emits(proto.fire_safety) || emits(proto.healthcare) ||
           emits(proto.crime_safety) || emits(proto.education);
}

namespace {

// Every record of a set is made here, in a block of the record pool.
PlacedBuildingRef make_record(BldgProtoRef proto, TilePos origin, std::uint8_t rotation) {
    return std::allocate_shared<PlacedBuilding>(RecordAllocator<PlacedBuilding>{},
                                                PlacedBuilding{std::move(proto), origin, rotation});
}

// A prototype without econ_proto pays no tax here, whereas footprint_width stops the program for
// the same prototype.
std::uint64_t property_tax(const BldgProto& proto) {
    return proto.econ_proto ? proto.econ_proto->property_tax : 0;
}

} // namespace

// Relaxed ordering suffices because only uniqueness is needed. fetch_add returns the old value, so
// the first call yields 1 and 0 is never handed out.
std::uint64_t new_table_version() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Both stamps start fresh, so a new empty set never reports the same versions as any other set.
BuildingSet::BuildingSet(BldgProtoRef placeholder)
    : placeholder_(std::move(placeholder)), tiles_version_(new_table_version()),
      status_version_(new_table_version()) {
    if (!placeholder_) broken_invariant("building set without a placeholder prototype");
}

void BuildingSet::place_new(BldgProtoRef proto, TilePos origin, std::uint8_t rotation,
                            bool under_construction, std::uint64_t tick) {
    if (!proto) broken_invariant("placement without a prototype");
    insert(make_record(std::move(proto), origin, rotation), under_construction, tick);
}

void BuildingSet::insert(PlacedBuildingRef building, bool under_construction, std::uint64_t tick) {
    status_version_ = new_table_version();
    const BldgProto& proto = *building->proto;
    const std::int32_t w = footprint_width(proto);
    const TilePos origin = building->origin;

    // Everything the footprint overlaps goes, whatever its size.
    for_each_footprint_tile(origin, w, [&](TilePos tile) {
        // Skips hashing while the set is empty, as on the first placement into a new set.
        if (by_tile_.empty()) return;
        auto it = by_tile_.find(tile);
        // The equality check keeps a reinserted building that already covers this tile from being
        // removed from itself.
        if (it == by_tile_.end() || it->second == building) return;
        const PlacedBuildingRef old = it->second; // removing overwrites the entry
        remove_for(old, &building, w, tile);
    });
    // This runs only after every eviction, because remove_for writes fillers or the new building
    // over old footprints. This pass guarantees that the whole new footprint ends on the new
    // building.
    for_each_footprint_tile(origin, w, [&](TilePos tile) { set_tile(tile, building); });

    // An origin placed without construction clears any start tick left there by an earlier
    // building.
    if (under_construction) {
        construction_started_.insert_or_assign(origin, tick);
    } else if (!construction_started_.empty()) {
        construction_started_.erase(origin);
    }

    upkeep_total_ = wrapping_add(upkeep_total_, proto.monthly_expense);
    tax_total_ = wrapping_add(tax_total_, property_tax(proto));
    // An origin reported abandoned before any building stood there: the new one reads as abandoned,
    // so its tax is counted as such.
    if (is_abandoned(origin)) abandoned_tax_total_ = wrapping_add(abandoned_tax_total_, property_tax(proto));
}

void BuildingSet::remove(const PlacedBuildingRef& building) {
    remove_for(building, nullptr, 0, TilePos{});
}

void BuildingSet::remove_for(const PlacedBuildingRef& building, const PlacedBuildingRef* replacing,
                             std::int32_t replacing_w, TilePos found_at) {
    status_version_ = new_table_version();
    const PlacedBuildingRef keep = building; // the caller's reference may be one of the entries replaced
    const BldgProto& proto = *keep->proto;
    const auto covered_by_replacing = [&](TilePos tile) {
        return replacing != nullptr && footprint_rect((*replacing)->origin, replacing_w).contains(tile);
    };
    for_each_footprint_tile(keep->origin, footprint_width(proto), [&](TilePos tile) {
        if (covered_by_replacing(tile)) {
            // What removing a filler made here would have done: its origin, this tile, leaves the
            // construction and abandonment records (a filler carries no tax). The placement visits
            // these tiles after the one where it found the old building, whose filler it never
            // removes; the old building's own origin is dealt with below, with its tax.
            set_tile(tile, *replacing);
            if (tile == keep->origin || tile == found_at) return;
            if (!construction_started_.empty()) construction_started_.erase(tile);
            if (!abandoned_.empty()) abandoned_.erase(tile);
        } else {
            // This branch covers a plain remove, or a tile outside the new footprint. The tile
            // gets a fresh placeholder record whose origin is that tile, with rotation 0.
            set_tile(tile, make_record(placeholder_, tile, 0));
        }
    });
    if (!construction_started_.empty()) construction_started_.erase(keep->origin);
    upkeep_total_ = wrapping_sub(upkeep_total_, proto.monthly_expense);
    tax_total_ = wrapping_sub(tax_total_, property_tax(proto));
    // The abandoned tax is subtracted only when the origin was actually recorded. This keeps
    // abandoned_tax_total_ equal to the tax of the abandoned buildings that are registered.
    if (!abandoned_.empty() && abandoned_.erase(keep->origin) != 0) {
        abandoned_tax_total_ = wrapping_sub(abandoned_tax_total_, property_tax(proto));
    }
}

// Every write stamps a new tiles_version_, even when the same building is written again.
void BuildingSet::set_tile(TilePos tile, const PlacedBuildingRef& building) {
    tiles_version_ = new_table_version();
    by_tile_.insert_or_assign(tile, building);
    if (emits_influence(*building->proto)) {
        influence_sources_.insert(tile);
    } else if (!influence_sources_.empty()) {
        influence_sources_.erase(tile);
    }
}

void BuildingSet::erase_tile(TilePos tile) {
    tiles_version_ = new_table_version();
    by_tile_.erase(tile);
    if (!influence_sources_.empty()) influence_sources_.erase(tile);
}

// The flags memo stored in the building answers for as long as status_version_ is unchanged. After
// any status change the flags are recomputed and recorded again under the new stamp.
BuildingSet::OriginStatus BuildingSet::origin_status(const PlacedBuilding& building) const {
    const TilePos origin = building.origin;
    std::optional<OriginStatusMemo::Flags> flags = building.origin_status.at(status_version_);
    if (!flags) {
        flags = OriginStatusMemo::Flags{
            !construction_started_.empty() && construction_started_.contains(origin), is_abandoned(origin)};
        building.origin_status.record(status_version_, *flags);
    }
    // Few buildings are under construction at a time: only they look their start up.
    return OriginStatus{flags->under_construction ? construction_start(origin) : std::nullopt,
                        flags->abandoned};
}

std::optional<std::uint64_t> BuildingSet::tax_of_building_at_origin(TilePos origin) const {
    const PlacedBuilding* b = find(origin);
    // A tile covered by a building whose origin lies elsewhere yields nothing, so only an exact
    // origin carries tax.
    if (b == nullptr || b->origin != origin) return std::nullopt;
    return property_tax(*b->proto);
}

void BuildingSet::set_abandoned(TilePos origin, bool abandoned) {
    status_version_ = new_table_version();
    if (abandoned) {
        // A duplicate mark returns here, so the tax is never counted twice. The status version has
        // already been bumped regardless.
        if (!abandoned_.insert(origin).second) return;
        if (auto tax = tax_of_building_at_origin(origin)) {
            abandoned_tax_total_ = wrapping_add(abandoned_tax_total_, *tax);
        }
    } else {
        // Unmarking an origin that was never marked changes no total.
        if (abandoned_.empty() || abandoned_.erase(origin) == 0) return;
        if (auto tax = tax_of_building_at_origin(origin)) {
            abandoned_tax_total_ = wrapping_sub(abandoned_tax_total_, *tax);
        }
    }
}

// Fillers and totals are left as they are. Clearing both records at the origin keeps a later
// building placed there from reading as under construction or abandoned.
PlacedBuildingRef BuildingSet::forget(TilePos tile) {
    status_version_ = new_table_version();
    PlacedBuildingRef building = find_ref(tile);
    if (!building) return nullptr;
    if (!abandoned_.empty()) abandoned_.erase(building->origin);
    if (!construction_started_.empty()) construction_started_.erase(building->origin);
    for_each_footprint_tile(building->origin, footprint_width(*building->proto),
                            [&](TilePos t) { erase_tile(t); });
    return building;
}

// Origins with no building standing exactly there stay in the set but add no tax. For example,
// origins A and B, where only A holds a building with tax 5, give a total of 5.
void BuildingSet::replace_abandoned(TileSet origins) {
    status_version_ = new_table_version();
    abandoned_ = std::move(origins);
    abandoned_tax_total_ = 0;
    for (const TilePos& origin : abandoned_) {
        if (auto tax = tax_of_building_at_origin(origin)) {
            abandoned_tax_total_ = wrapping_add(abandoned_tax_total_, *tax);
        }
    }
}

} // namespace quarvane::front_state

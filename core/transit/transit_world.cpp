/*
 * Keeps per-tile usage counters in a hash map and the lots covering each tile in two layers, one
 * above and one below ground. Placing or removing a lot updates the layers tile by tile. Recording
 * a path adds or subtracts its contributions through the shared helper `add_path_usage` and
 * reports each changed usage to both layers. Either way, every affected tile is announced to the
 * sink as a traffic overlay update followed by a car presence update. A usage entry is dropped as
 * soon as all its group and transfer counters are zero. `store_path` and `drop_path` keep the path
 * storage, the chunk index and the usage in step.
 */
#include "core/transit/transit_world.h"
#include "core/base/tile_offset.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace quarvane {

namespace {

// Volume 0 to 255 of `count` over `limit`; a limit of 0 carries nothing, so any use shows as full.
uint8_t volume_of(uint32_t count, uint32_t limit) {
    // Example: a count of 3 over a limit of 0 gives 255, and a count of 0 gives 0.
    if (limit == 0) return count != 0 ? 255 : 0;
    const uint32_t scaled = count * 255u; // wraps like the overlay always has
    // Example: a count of 10 over a limit of 20 gives 2550 / 20 = 127. A count of 30 over 20 gives
    // 382, which is clamped to 255.
    return static_cast<uint8_t>(std::min<uint32_t>(scaled / limit, 255u));
}

// Callers treat a missing through record as "no limit" (nullopt), which is not the same as a limit
// of 0.
std::optional<uint32_t> limit_of(const TransitTileProto& tile, TransitMode mode) {
    const TransitTileModeProto* rec = thru_record(tile, mode);
    if (rec == nullptr) return std::nullopt;
    return rec->limit;
}

} // namespace

// `per_mode` is not checked, so a tile whose only non-zero counters are per-mode counts still
// counts as empty here and is dropped by `record_path`.
bool TileUsage::groups_and_transfers_empty() const {
    return std::all_of(per_group.begin(), per_group.end(), [](int32_t v) { return v == 0; }) &&
           std::all_of(per_mode_transfers.begin(), per_mode_transfers.end(),
                       [](int32_t v) { return v == 0; });
}

std::shared_ptr<const TransitLotProto> free_aboveground_lot() {
    return std::make_shared<const TransitLotProto>(TransitLotProto::empty());
}

std::shared_ptr<const TransitLotProto> free_underground_lot() {
    // Prints the line every lot with nothing on either layer gets.
    return std::make_shared<const TransitLotProto>(
        transit_lot_proto_from_def(Footprint{1, 1}, std::nullopt, TransitLotDef{}));
}

// Each layer is built around its free lot.
TransitWorld::TransitWorld(TransitInfoSink info_sink)
    : info_sink_(std::move(info_sink)), aboveground_layer_(free_aboveground_lot()),
      underground_layer_(free_underground_lot()) {}

// Lots are entered and taken out column by column (x outer, y inner), not in TileRect's row order:
// that is the order in which the tiles' changes are announced. Tiles past the range are clipped.
void TransitWorld::place_lot(const PlacedLotHandle& lot) {
    const auto [w, h] = lot->extent();
    for (int32_t i = 0; i < w; ++i) {
        for (int32_t j = 0; j < h; ++j) {
            int32_t x = 0;
            int32_t y = 0;
            // Skipped tiles are neither entered nor refreshed.
            const std::optional<TilePos> stepped =
                clipped_offset(TilePos{lot->origin.x, lot->origin.y}, i, j);
            if (!stepped) continue;
            x = stepped->x;
            y = stepped->y;
            // The layer receives the tile's current usage along with the lot.
            const TileUsage* usage = usage_at(x, y);
            if (lot->proto->anything_aboveground) aboveground_layer_.insert(TilePos{x, y}, lot, usage);
            if (lot->proto->anything_underground) underground_layer_.insert(TilePos{x, y}, lot, usage);
            // This refresh runs after both layers are updated, so the overlay reads the new lot.
            refresh_tile(x, y);
        }
    }
}

void TransitWorld::remove_lot(const PlacedLot& lot) {
    const auto [w, h] = lot.extent();
    for (int32_t i = 0; i < w; ++i) {
        for (int32_t j = 0; j < h; ++j) {
            int32_t x = 0;
            int32_t y = 0;
            const std::optional<TilePos> stepped = clipped_offset(TilePos{lot.origin.x, lot.origin.y}, i, j);
            if (!stepped) continue;
            x = stepped->x;
            y = stepped->y;
            // The tile is erased by position, whichever lot stands there.
            if (lot.proto->anything_aboveground) aboveground_layer_.erase(TilePos{x, y});
            if (lot.proto->anything_underground) underground_layer_.erase(TilePos{x, y});
            refresh_tile(x, y);
        }
    }
}

namespace {

// Adds one path's usage to the tiles it touches, in step order: `touch(step, add)` finds the usage of the
// step's tile and calls `add` on it. Every touch raises two counters of one tile. Stops at the first
// step whose usage would overflow a counter and returns it: when `add` returns false (it leaves that
// counter as it was), or when the step's weighted amount does not fit a counter (before its touch).
// Null when the whole path was added.
template <class Touch>
const PathStep* add_path_usage(const std::vector<PathStep>& steps, int32_t amount, Touch&& touch) {
    // A checked add: on overflow the counter keeps its old value and false is returned.
    const auto raise = [](int32_t& counter, int32_t by) {
        int32_t sum = 0;
        if (__builtin_add_overflow(counter, by, &sum)) return false;
        counter = sum;
        return true;
    };
    // Walks consecutive step pairs, so a path with fewer than two steps adds nothing and returns
    // null.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const PathStep& a = steps[i];
        const PathStep& b = steps[i + 1];
        // Two steps on the same tile are a change of mode and raise the transfer counters of both
        // modes. When both steps have the same mode, that one counter is raised twice.
        if (a.x == b.x && a.y == b.y) {
            const bool added = touch(a, [&](TileUsage& u) {
                return raise(u.per_mode_transfers[mode_index(a.mode)], amount) &&
                       raise(u.per_mode_transfers[mode_index(b.mode)], amount);
            });
            if (!added) return &a;
            continue;
        }
        // Both tiles of a move are charged to the group of the leaving step's mode, while
        // `per_mode` uses each step's own mode. Example: weight 3 and amount 2 add 6 to
        // `per_group[g]` on both tiles, and 2 to each step's mode count.
        const size_t g = mode_group(a.mode);
        int32_t weighted = 0;
        // The weighted amount is checked before either tile is touched, so on overflow no tile of
        // this move has changed.
        if (__builtin_mul_overflow(mode_weight(a.mode), amount, &weighted)) return &a;
        for (const PathStep* s : {&a, &b}) {
            const bool added = touch(*s, [&](TileUsage& u) {
                return raise(u.per_group[g], weighted) && raise(u.per_mode[mode_index(s->mode)], amount);
            });
            if (!added) return s;
        }
    }
    return nullptr;
}

} // namespace

void TransitWorld::record_path(const Path& path, int32_t amount) {
    const auto& steps = path.steps;
    std::optional<TilePos> overflowed;
    const PathStep* failed = add_path_usage(steps, amount, [&](const PathStep& s, const auto& add) {
        // `try_emplace` creates an empty usage for a tile seen for the first time.
        auto it = tile_usage_.try_emplace(TilePos{s.x, s.y}).first;
        const bool ok = add(it.value());
        // The position is copied now because erasing invalidates `it`.
        const TilePos tile = it->first;
        if (!ok) overflowed = tile;
        const TileUsage* usage = &it->second;
        // An entry that is empty after the touch is removed, and the layers are told null instead
        // of a pointer.
        if (it->second.groups_and_transfers_empty()) {
            tile_usage_.erase(it);
            usage = nullptr;
        }
        // Both layers are told after every touch, including one that failed.
        aboveground_layer_.usage_changed(tile, usage);
        underground_layer_.usage_changed(tile, usage);
        return ok;
    });
    // A counter overflow on a tile is reported before an overflow of the weighted product.
    if (overflowed) {
        broken_invariant(
            fmt::format("usage counter overflow at tile ({}, {})", overflowed->x, overflowed->y));
    }
    if (failed != nullptr) {
        broken_invariant(fmt::format("usage counter overflow: weight of {} times amount {}",
                                     mode_index(failed->mode), amount));
    }
    // Every step's tile is refreshed, so a tile that appears in several steps is announced several
    // times.
    for (const auto& s : steps)
        refresh_tile(s.x, s.y);
}

bool TransitWorld::can_record(const Path& path, int32_t amount) const {
    // The touched tiles' usage as the path would leave it; the world's own is not changed.
    TileHashMap<TileUsage> after;
    const PathStep* failed = add_path_usage(path.steps, amount, [&](const PathStep& s, const auto& add) {
        // On the first touch of a tile, the scratch map copies the world's current usage. Later
        // touches of the same tile build on that copy, just as `record_path` would.
        auto [it, first] = after.try_emplace(TilePos{s.x, s.y});
        if (first) {
            if (const TileUsage* now = usage_at(s.x, s.y)) it.value() = *now;
        }
        return add(it.value());
    });
    return failed == nullptr;
}

PathId TransitWorld::store_path(Path path, int32_t amount) {
    // Recording must come first, because `path` is moved into storage on the next line.
    record_path(path, amount);
    const PathId id = paths_storage_.insert(StoredPath{std::move(path), amount});
    paths_by_chunk_.add_path(paths_storage_, id);
    return id;
}

StoredPath TransitWorld::drop_path(PathId id) {
    // The path is unindexed while it is still in storage, because `remove_path` is given the
    // storage as well.
    paths_by_chunk_.remove_path(paths_storage_, id);
    StoredPath taken = paths_storage_.remove(id);
    int32_t negated = 0;
    // Negating the smallest `int32_t` overflows, so that case is reported instead of recorded.
    if (__builtin_sub_overflow(0, taken.amount, &negated)) {
        broken_invariant(fmt::format("usage counter overflow: negating amount {}", taken.amount));
    }
    // Recording the negated amount takes back exactly the contributions that `store_path` added.
    record_path(taken.path, negated);
    return taken;
}

TrafficOverlayUpdate TransitWorld::traffic_overlay(int32_t x, int32_t y) const {
    const LotTileRef above = aboveground_layer_.tile_at(x, y);
    // The car limit comes only from the above-ground lot.
    const std::optional<uint32_t> car_limit = limit_of(*above.tile, TransitMode::GroundCar);
    const TileUsage* u = usage_at(x, y);
    // The car group's counter holds every mode in that group, weighted by mode.
    const uint32_t load =
        u != nullptr ? static_cast<uint32_t>(u->group(mode_group(TransitMode::GroundCar))) : 0;

    TrafficOverlayUpdate out;
    out.tile = TilePos{x, y};
    // `total_road_volume` stays empty when the tile has no car limit.
    if (car_limit) out.total_road_volume = volume_of(load, *car_limit);
    // Bus and truck volumes are scaled against the car limit, and are 0 without one.
    out.bus_only_volume = mode_intensity(out.tile, TransitMode::GroundBus, car_limit);
    out.truck_only_volume = mode_intensity(out.tile, TransitMode::GroundTruck, car_limit);
    out.subway_has_any_usage = u != nullptr && u->mode(TransitMode::UnderRail) != 0;
    return out;
}

void TransitWorld::refresh_tile(int32_t x, int32_t y) {
    TrafficOverlayUpdate traffic = traffic_overlay(x, y);
    const TileUsage* u = usage_at(x, y);
    // Car presence reads the group counter, so any mode in the car's group sets it.
    const bool cars = u != nullptr && u->group(mode_group(TransitMode::GroundCar)) != 0;
    info_sink_(TransitInfoUpdate{traffic});
    info_sink_(TransitInfoUpdate{CarPresenceUpdate{TilePos{x, y}, cars}});
}

uint8_t TransitWorld::mode_intensity(TilePos tile, TransitMode mode, std::optional<uint32_t> divisor) const {
    if (!divisor) return 0;
    const TileUsage* u = usage_at(tile.x, tile.y);
    const uint32_t n = u != nullptr ? static_cast<uint32_t>(u->mode(mode)) : 0;
    return volume_of(n, *divisor);
}

TrafficInfo TransitWorld::traffic_update(int32_t x, int32_t y) const {
    const TransitTileProto& above = *aboveground_layer_.tile_at(x, y).tile;
    const TransitTileProto& below = *underground_layer_.tile_at(x, y).tile;
    static const TileUsage kNoUsage{};
    const TileUsage* found = usage_at(x, y);
    const TileUsage& u = found != nullptr ? *found : kNoUsage;

    // The per-mode count is halved. Example: 7 becomes 3.
    auto used = [&](TransitMode m) { return static_cast<uint32_t>(u.mode(m)) >> 1; };
    auto max_of = [&](TransitMode m) -> uint32_t {
        // Car limits are divided by 10 before halving. Example: 105 becomes 10, then 5. The
        // above-ground record is checked before the underground one.
        const uint32_t d = m == TransitMode::GroundCar ? 10 : 1;
        if (auto n = limit_of(above, m)) return (*n / d) / 2;
        if (auto n = limit_of(below, m)) return (*n / d) / 2;
        return 0;
    };
    uint32_t parking = 0;
    // Parking is the limit of the first car transfer record above ground. When it is non-zero, it
    // replaces the road percentage and the car counts with transfer figures.
    const auto car_transfers = transfers_of(above, TransitMode::GroundCar);
    if (!car_transfers.empty() && car_transfers.front().limit) parking = *car_transfers.front().limit;

    const auto car_transfer_count = static_cast<uint32_t>(u.transfers(TransitMode::GroundCar));
    TrafficInfo info;
    if (parking != 0) {
        // Example: 30 car transfers against a parking limit of 120 give 25 percent.
        info.road_usage_percent =
            static_cast<float>(car_transfer_count) / static_cast<float>(parking) * 100.0f;
    } else if (auto t = limit_of(above, TransitMode::GroundCar); t && *t != 0) {
        const auto load = static_cast<uint32_t>(u.group(mode_group(TransitMode::GroundCar)));
        info.road_usage_percent = static_cast<float>(load) / static_cast<float>(*t) * 100.0f;
    }
    info.bus_usage = used(TransitMode::GroundBus);
    info.bus_max = max_of(TransitMode::GroundBus);
    info.truck_usage = used(TransitMode::GroundTruck);
    info.truck_max = max_of(TransitMode::GroundTruck);
    info.car_usage = parking != 0 ? car_transfer_count : used(TransitMode::GroundCar);
    info.car_max = parking != 0 ? parking : max_of(TransitMode::GroundCar);
    info.foot_traffic = used(TransitMode::GroundWalk);
    info.pushcart_traffic = used(TransitMode::GroundPushcart);
    return info;
}

} // namespace quarvane

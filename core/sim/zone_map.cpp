/*
 * Stores the zone of each zoned tile and, per footprint, a bit set of the zones that have a
 * prototype of that footprint. When a tile gets a new zone, or a utility network asks through the
 * recheck context, queue_rechecks enumerates every rectangle of a queued footprint, in both
 * orientations, that contains the tile. It keeps those whose tiles all carry the tile's zone and
 * pushes them into the check queue with the displaced property tax as priority. Clearing a zone
 * only erases it.
 */
#include "core/sim/zone_map.h"

#include <algorithm>
#include <vector>

#include "core/base/tile_offset.h"

namespace quarvane::sim {

ZoneMap::ZoneMap(std::span<const std::pair<ZoneType, Footprint>> zone_footprints) {
    for (const auto& [zone, footprint] : zone_footprints) {
        // Several prototypes sharing a footprint and zone fold into one bit, so duplicate pairs
        // change nothing.
        footprints_[footprint] |= zone_bit(zone);
    }
}

std::size_t ZoneMap::most_waiting() const {
    std::size_t per_tile = 0;
    for (const auto& [footprint, zones] : footprints_) {
        // Anchors per zoned tile: a 2 x 3 footprint gives 6 rectangles in each of its two
        // orientations, 12 in all, while a square 2 x 2 gives 4, since turning it gives the same
        // rectangle.
        const std::size_t area = std::size_t{footprint[0]} * footprint[1];
        per_tile += footprint[0] != footprint[1] ? 2 * area : area;
    }
    std::size_t most = 0;
    // Saturating: no bound at all is the honest answer past the size type.
    if (__builtin_mul_overflow(per_tile, zones_.size(), &most)) return SIZE_MAX;
    return most;
}

std::optional<ZoneType> ZoneMap::zone_at(TilePos t) const {
    auto it = zones_.find(t);
    if (it == zones_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ZoneMap::set_zone(TilePos t, std::optional<ZoneType> zone, CheckQueue& queue,
                       const BuildingsView& buildings) {
    if (!zone) {
        zones_.erase(t);
        return;
    }
    // A newly zoned tile, or one rezoned to a different zone, goes on to queue rechecks; setting
    // the zone it already has returns without queuing.
    auto [it, inserted] = zones_.try_emplace(t, *zone);
    if (!inserted) {
        if (it->second == *zone) {
            return;
        }
        it->second = *zone;
    }
    queue_rechecks(queue, t, buildings);
}

bool ZoneMap::all_tiles_zoned(TilePos anchor, std::uint32_t width, std::uint32_t height,
                              ZoneType zone) const {
    if (width == 0 || height == 0) {
        return true;
    }
    // With no zoned tiles, a non-empty rectangle cannot be zoned, so the scan is skipped.
    if (zones_.empty()) {
        return false;
    }
    for (std::uint32_t j = 0; j < height; ++j) {
        for (std::uint32_t i = 0; i < width; ++i) {
            // Each tile is found by its offset from the anchor, i along the width and j along the
            // height.
            auto it = zones_.find(
                wrapped_offset(anchor, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)));
            if (it == zones_.end() || it->second != zone) {
                return false;
            }
        }
    }
    return true;
}

std::uint64_t ZoneMap::displaced_tax(TilePos anchor, std::uint32_t width, std::uint32_t height,
                                     const BuildingsView& buildings) {
    std::uint64_t tax = 0;
    std::vector<TilePos> counted; // anchors of the buildings already added; rectangles are small
    for (std::uint32_t j = 0; j < height; ++j) {
        for (std::uint32_t i = 0; i < width; ++i) {
            auto b = buildings.building_at(
                wrapped_offset(anchor, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)));
            // A building covering several tiles of the rectangle is counted once, by its anchor; a
            // 2 x 2 building inside a 3 x 3 rectangle adds its tax once, not four times.
            if (!b || std::find(counted.begin(), counted.end(), b->anchor) != counted.end()) {
                continue;
            }
            counted.push_back(b->anchor);
            // Saturating: a sum past 64 bits must not wrap round to look like cheap land.
            tax = tax > UINT64_MAX - b->property_tax ? UINT64_MAX : tax + b->property_tax;
        }
    }
    return tax;
}

void ZoneMap::queue_rechecks(CheckQueue& queue, TilePos t, const BuildingsView& buildings) const {
    auto zone_it = zones_.find(t);
    // An unzoned tile, or no queued footprints at all, gives nothing to queue.
    if (zone_it == zones_.end() || footprints_.empty()) {
        return;
    }
    const ZoneType zone = zone_it->second;
    for (const auto& [footprint, zone_bits] : footprints_) {
        // Footprints with no prototype in the tile's zone are skipped.
        if ((zone_bits & zone_bit(zone)) == 0) {
            continue;
        }
        const auto [w, h] = footprint;
        const std::pair<std::uint32_t, std::uint32_t> orientations[2] = {{w, h}, {h, w}};
        // A square footprint is tried once, since turning it gives the same rectangle.
        const int orientation_count = w != h ? 2 : 1;
        for (int o = 0; o < orientation_count; ++o) {
            const auto [W, H] = orientations[o];
            if (W == 0 || H == 0) {
                continue;
            }
            for (std::uint32_t dy = 0; dy < H; ++dy) {
                for (std::uint32_t dx = 0; dx < W; ++dx) {
                    // Every anchor from which a W x H rectangle covers t: for a 2 x 1 rectangle, t
                    // itself and the tile one step back in x.
                    const TilePos anchor =
                        wrapped_offset(t, -static_cast<std::int32_t>(dx), -static_cast<std::int32_t>(dy));
                    // Pushing a waiting key changes nothing, so a waiting key needs neither the zone
                    // test nor the tax: a stroke or a burst names the same places many times over.
                    const RecheckKey key{anchor, footprint};
                    if (queue.contains(key) || !all_tiles_zoned(anchor, W, H, zone)) {
                        continue;
                    }
                    // The zone test and the tax use this orientation's W and H, while the key
                    // keeps the unrotated footprint.
                    queue.push(key, displaced_tax(anchor, W, H, buildings));
                }
            }
        }
    }
}

} // namespace quarvane::sim

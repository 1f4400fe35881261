/*
 * Turns a transit lot definition into per-tile movement records and compares and hashes the
 * result. transit_lot_proto_from_def gives every tile with an open edge one record per mode,
 * holding its entry sides, a time cost taken from kModeConsts and its limit. It then adds both
 * directions of each transfer on the tiles that transfer marks. Lots are compared and hashed by
 * tile value.
 */
#include "core/protos/transit_lot_proto.h"

#include "core/base/broken_invariant.h"
#include "core/base/json/codec_containers.h"
#include "core/base/json/codec_scalars.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace quarvane {
namespace {

// The car, bus and truck time is the double nearest 330 as a single-precision product, just below 330.
constexpr double kRoadVehicleTime = 329.9999952316284;
constexpr std::uint32_t kNoLimit = 4294967295u;

// Indexed by transit_mode_index, so the rows must keep the TransitMode order the trailing comments
// name; the first column is the base tile time that tile_time_cost divides.
constexpr std::array<TransitModeConsts, kTransitModeCount> kModeConsts{{
    {3300, 0, 1, 1, kNoLimit},        // GroundWalk
    {kRoadVehicleTime, 1, 10, 10, 1}, // GroundCar
    {kRoadVehicleTime, 1, 1, 1, 1},   // GroundBus
    {9900, 0, 1, 1, kNoLimit},        // GroundPushcart
    {kRoadVehicleTime, 1, 1, 1, 1},   // GroundTruck
    {3300, 2, 1, 1, kNoLimit},        // ElWalk
    {kRoadVehicleTime, 3, 10, 10, 1}, // ElCar
    {kRoadVehicleTime, 3, 1, 1, 1},   // ElBus
    {9900, 2, 1, 1, kNoLimit},        // ElPushcart
    {kRoadVehicleTime, 3, 1, 1, 1},   // ElTruck
    {200, 4, 1, 1, 1},                // UnderRail
}};

bool flag_at(const std::vector<bool>& flags, std::size_t index, std::string_view grid) {
    // The parse functions never check a grid's shape, so a grid that is too short surfaces here as
    // a broken invariant naming the grid and the index.
    if (index >= flags.size()) {
        broken_invariant(
            fmt::format("index out of range: {} grid entry {} of {}", grid, index, flags.size()));
    }
    return flags[index];
}

std::uint16_t tile_time_cost(TransitMode mode, double speed_mul) {
    const double t = transit_mode_consts(mode).base_tile_time / speed_mul;
    // NaN or non-positive times give 0, and times at or above 65535 are clamped (including
    // infinity when speed_mul is 0); others are truncated. For example, walk 3300 at speed_mul 2
    // gives 1650, and a road vehicle at 1 gives 329.
    if (std::isnan(t) || t <= 0) return 0;
    if (t >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(t);
}

void hash_mix(std::size_t& seed, std::size_t v) {
    seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

} // namespace

const TransitModeConsts& transit_mode_consts(TransitMode mode) {
    const auto i = transit_mode_index(mode);
    if (i >= kModeConsts.size()) broken_invariant(fmt::format("transit mode index {} out of range", i));
    return kModeConsts[i];
}

TransitLotProto TransitLotProto::empty() {
    const Footprint one{1, 1};
    // A 1×1 lot whose only layer is the default walk-and-pushcart one, open on all four edges.
    TransitLotDef def{.thru = {TransitLotThru::default_for_footprint(one)}, .transfers = {}};
    return transit_lot_proto_from_def(one, std::nullopt, def);
}

const TransitTileProto& TransitLotProto::tile(std::size_t x, std::size_t y) const {
    const std::size_t w = footprint[0], h = footprint[1];
    // Tiles are stored row-major; the size check also catches a lot whose tile list is shorter
    // than its footprint.
    if (x >= w || y >= h || y * w + x >= tiles.size()) {
        broken_invariant(fmt::format("lot tile ({}, {}) out of range for footprint [{}, {}]", x, y, w, h));
    }
    return *tiles[y * w + x];
}

bool TransitLotProto::operator==(const TransitLotProto& other) const {
    if (footprint != other.footprint || anything_aboveground != other.anything_aboveground ||
        anything_underground != other.anything_underground || tiles.size() != other.tiles.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i] != other.tiles[i] && !(*tiles[i] == *other.tiles[i])) return false;
    }
    return true;
}

std::size_t TransitLotProtoHash::operator()(const TransitLotProto& lot) const {
    std::size_t seed = (std::size_t{lot.footprint[0]} << 16) | (std::size_t{lot.footprint[1]} << 8) |
                       (std::size_t{lot.anything_aboveground} << 1) | std::size_t{lot.anything_underground};
    for (const auto& tile : lot.tiles) {
        for (const auto& [mode, rec] : tile->thru) {
            hash_mix(seed, transit_mode_index(mode));
            for (bool side : rec.ingress_lurd)
                hash_mix(seed, side);
            hash_mix(seed, rec.time_cost);
            // A limit is mixed as limit + 1, so no limit (0) and a limit of 0 (1) hash
            // differently.
            hash_mix(seed, rec.limit ? std::size_t{*rec.limit} + 1 : 0);
        }
        // Fixed markers close each tile's thru list and then its transfer list, so the same
        // entries split differently between lists mix a different sequence.
        hash_mix(seed, 0xFFFF);
        for (const auto& [mode, list] : tile->transfers) {
            hash_mix(seed, transit_mode_index(mode));
            for (const auto& t : list) {
                hash_mix(seed, transit_mode_index(t.to_mode));
                hash_mix(seed, t.limit ? std::size_t{*t.limit} + 1 : 0);
            }
        }
        hash_mix(seed, 0xFFFE);
    }
    return seed;
}

TransitLotProto transit_lot_proto_from_def(Footprint footprint,
                                           const std::optional<std::string>& friendly_name,
                                           const TransitLotDef& lot) {
    const std::size_t w = footprint[0], h = footprint[1];
    std::vector<TransitTileProto> tiles(w * h);
    bool above = false, under = false;

    for (const auto& layer : lot.thru) {
        for (TransitMode mode : layer.modes) {
            (is_underground(mode) ? under : above) = true;
            const auto cols = parse_connectivity_columns(layer, footprint);
            const auto rows = parse_connectivity_rows(layer, footprint);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    // Columns run w+1 per row and rows run w per row. For w = 2, tile (1, 0) reads
                    // left from cols[1], right from cols[2], up from rows[1] and down from
                    // rows[3].
                    const bool left = flag_at(cols, y * (w + 1) + x, "left/right");
                    const bool up = flag_at(rows, y * w + x, "up/down");
                    const bool right = flag_at(cols, y * (w + 1) + x + 1, "left/right");
                    const bool down = flag_at(rows, (y + 1) * w + x, "up/down");
                    // A tile closed on every side gets no record for this mode, so an earlier
                    // layer's record for the same mode there survives; otherwise a later layer
                    // replaces it.
                    if (!left && !up && !right && !down) continue;
                    TransitTileModeProto rec{
                        .ingress_lurd = {left, up, right, down},
                        .time_cost = tile_time_cost(mode, layer.speed_mul),
                        .limit = layer.each_tile_limit
                                     ? std::optional<std::uint32_t>(
                                           static_cast<std::uint32_t>(2u * *layer.each_tile_limit))
                                     : std::nullopt,
                    };
                    tiles[y * w + x].thru[mode] = rec;
                }
            }
        }
    }

    for (const auto& transfer : lot.transfers) {
        const auto a = transfer.modes[0], b = transfer.modes[1];
        const auto marks = parse_transfer_points(transfer, footprint);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                // Each marked tile gets the change in both directions. A transfer marks the lot
                // underground if either mode is underground, and aboveground unless both are.
                if (!flag_at(marks, y * w + x, "transfer")) continue;
                if (is_underground(a) || is_underground(b)) under = true;
                if (!(is_underground(a) && is_underground(b))) above = true;
                auto& t = tiles[y * w + x].transfers;
                t[a].push_back({.to_mode = b, .limit = transfer.each_tile_limit});
                t[b].push_back({.to_mode = a, .limit = transfer.each_tile_limit});
            }
        }
    }

    // A lot with nothing in either layer is reported and then counted as aboveground.
    if (!above && !under) {
        std::fputs(fmt::format("Building with name {} has nothing aboveground or underground\n",
                               json::debug_string(friendly_name))
                       .c_str(),
                   stdout);
        above = true;
    }

    TransitLotProto proto{
        .footprint = footprint, .tiles = {}, .anything_aboveground = above, .anything_underground = under};
    proto.tiles.reserve(tiles.size());
    for (auto& t : tiles)
        proto.tiles.push_back(std::make_shared<const TransitTileProto>(std::move(t)));
    return proto;
}

} // namespace quarvane

/*
 * Converts the front state to and from FrontData, the plain form kept in a save file or sent to a
 * joining player. snapshot_front_data copies zones, building entries, conduits, subway tiles,
 * treasury and seed, and with overlays also fills the multiplayer-only layers. snapshot_for_save
 * may instead ask the simulation, over the control channel, for its own placed buildings and
 * state. load_save replays the data as edits in a fixed order (conduits, zones, player buildings,
 * sim buildings, subway tiles) and then, when overlays are present, replaces the overlay tables
 * wholesale. The anonymous helpers turn tile maps and sets into vectors and back.
 */
#include "core/front_state/front_state.h"

#include "core/base/log_line.h"
#include "core/transit/placed_lot.h"

#include <fmt/format.h>

namespace quarvane::front_state {

namespace {

// One entry per building, found at its origin; always with the rotation.
std::vector<SaveBuildingEntry> building_entries(const BuildingSet& set) {
    std::vector<SaveBuildingEntry> out;
    // A building can sit under several tiles of by_tile, so the tile count is only an upper bound
    // on the entries.
    out.reserve(set.by_tile().size());
    for (const auto& [tile, building] : set.by_tile()) {
        // Only the origin tile emits an entry, so a building under four tiles yields one entry,
        // not four.
        if (tile != building->origin) continue;
        out.push_back(SaveBuildingEntry{
            SaveBuildingEntry::WithRotation{building->origin, building->rotation, building->proto->name}});
    }
    return out;
}

template <class V>
std::vector<std::pair<TilePos, V>> pairs_of(const TileMap<V>& map) {
    return std::vector<std::pair<TilePos, V>>(map.begin(), map.end());
}

std::vector<TilePos> tiles_of(const TileSet& set) {
    return std::vector<TilePos>(set.begin(), set.end());
}

template <class V>
TileMap<V> map_of(std::vector<std::pair<TilePos, V>>&& pairs) {
    TileMap<V> map;
    map.reserve(pairs.size());
    // insert_or_assign keeps the last value for a tile listed twice; the values are moved out,
    // leaving the vector's pairs moved-from.
    for (auto& [tile, value] : pairs)
        map.insert_or_assign(tile, std::move(value));
    return map;
}

TileSet set_of(const std::vector<TilePos>& tiles) {
    return TileSet(tiles.begin(), tiles.end());
}

void print_skip(const char* which, const std::string& name) {
    print_out("(Front State) Skipping placement of {} unknown '{}' from save file.", which,
              bounded_plain(name));
}

} // namespace

SimControlMsg::Load sim_save_data_clone(const FrontData& data) {
    // `data` is const, so the sim-placed entries are copied into the load message together with
    // the seed.
    return SimControlMsg::Load{data.seed, sim::SimSaveData{data.sim_placed_buildings}};
}

FrontData FrontState::snapshot_front_data(bool with_overlays) const {
    FrontData d;
    d.zones.assign(city_.zones.begin(), city_.zones.end());
    d.player_placed_buildings = building_entries(city_.player_placed);
    d.sim_placed_buildings = building_entries(city_.sim_placed);
    for (std::size_t i = 0; i < kUtilCount; ++i)
        d.conduits.emplace(static_cast<UtilId>(i), tiles_of(conduits_[i]));
    d.subway_tiles = tiles_of(subway_tiles_);
    d.treasury_balance = treasury_balance_;
    d.seed = seed_;
    // Without overlays multiplayer_only stays empty, which load_save checks before touching any
    // overlay table.
    if (!with_overlays) return d;

    MultiplayerOnlyFrontData& m = d.multiplayer_only.emplace();
    m.time_scale = clock_.time_scale();
    for (std::size_t i = 0; i < kUtilCount; ++i)
        m.visual_util_networks.emplace(static_cast<UtilId>(i), util_networks_[i]);
    m.any_car_presence = tiles_of(any_car_presence_);
    // Abandonments held back between FreezeAbandons and ThawAbandons were already broadcast, so a
    // player who joins now would never see them: the snapshot shows them as if thawed, in order.
    TileSet abandoned = city_.sim_placed.abandoned();
    // Later buffer entries win: an origin abandoned and then restored in the buffer ends up
    // outside the set.
    for (const auto& [origin, abandoning] : abandon_buffer_) {
        if (abandoning) {
            abandoned.insert(origin);
        } else {
            abandoned.erase(origin);
        }
    }
    m.abandonment = tiles_of(abandoned);
    m.traffic = pairs_of(traffic_);
    m.pollution = pairs_of(city_.pollution);
    m.fire_safety = pairs_of(city_.fire_safety);
    m.healthcare = pairs_of(city_.healthcare);
    m.crime_safety = pairs_of(city_.crime_safety);
    m.education = pairs_of(city_.education);
    return d;
}

std::pair<FrontData, std::optional<sim::SimSavedState>>
FrontState::snapshot_for_save(std::optional<std::chrono::milliseconds> sim_wait) const {
    FrontData data = snapshot_front_data(false);
    // With no wait given, the simulation is not asked and the save keeps the front's own list of
    // sim-placed buildings.
    if (!sim_wait) return {std::move(data), std::nullopt};
    auto [reply_tx, reply_rx] = make_channel<sim::SimSnapshot>();
    // Every edit sent so far reaches the simulation before the request, so its answer holds them all.
    if (!control_.send(SimControlMsg::Snapshot{std::move(reply_tx)})) return {std::move(data), std::nullopt};
    // Waits at most sim_wait; an empty reply means no answer came within that time.
    auto reply = reply_rx.recv_for(*sim_wait);
    if (!reply) {
        print_out("(Front State) Saving without the simulation's state: it did not answer.");
        return {std::move(data), std::nullopt};
    }
    // The simulation's building list replaces the front's picture of it, and its state is returned
    // beside the data.
    data.sim_placed_buildings = std::move(reply->buildings);
    return {std::move(data), std::move(reply->state)};
}

void FrontState::load_save(FrontData data, bool take_seed, bool send) {
    // With take_seed false the current seed is kept and the saved one is ignored.
    if (take_seed) seed_ = std::move(data.seed);
    treasury_balance_ = data.treasury_balance;

    for (const auto& [util, tiles] : data.conduits) {
        // Each tile goes through the same edit call as a player's edit, with `send` passed on to
        // it.
        for (const TilePos& tile : tiles)
            place_conduit(util, tile.x, tile.y, send);
    }
    for (const auto& [tile, zone] : data.zones)
        zone_change(tile.x, tile.y, zone, send);
    for (const SaveBuildingEntry& entry : data.player_placed_buildings) {
        BldgProtoRef proto = protos_->find(entry.proto_name());
        // An unknown prototype name is logged and skipped; the rest of the load goes on.
        if (!proto) {
            print_skip("player-placed", entry.proto_name());
            continue;
        }
        place_building(proto, entry.tile().x, entry.tile().y, entry.rotation(), false, send);
    }
    for (const SaveBuildingEntry& entry : data.sim_placed_buildings) {
        BldgProtoRef proto = protos_->find(entry.proto_name());
        if (!proto) {
            print_skip("sim-placed", entry.proto_name());
            continue;
        }
        // The simulation skips these entries of the save too; the picture keeps only what stands there.
        const std::uint8_t rotation = entry.rotation();
        // Only rotations 0 to 3 are kept; an entry with rotation 4, for example, is logged and
        // skipped.
        if (rotation > 3) {
            print_out("(Front State) Skipping '{}' from save file: rotation {} out of range.",
                      entry.proto_name(), rotation);
            continue;
        }
        // The footprint is turned first, so that accepts_range checks the rectangle the building
        // will actually cover.
        const auto [w, h] = rotated_extent(proto->footprint(), rotation);
        if (!accepts_range(fmt::format("'{}' from save file", entry.proto_name()), entry.tile(), w, h))
            continue;
        // Unlike the other edits, these go straight into the set with no `send`, stamped with the
        // current tick.
        city_.sim_placed.place_new(std::move(proto), entry.tile(), entry.rotation(), false,
                                   clock_.tick_count());
    }
    for (const TilePos& tile : data.subway_tiles)
        place_subway(tile.x, tile.y, send);

    // Only a snapshot taken with overlays carries this part; a plain save stops here.
    if (!data.multiplayer_only) return;
    MultiplayerOnlyFrontData& m = *data.multiplayer_only;
    set_time_scale(m.time_scale, send);
    for (auto& [util, networks] : m.visual_util_networks) {
        util_networks_[util_index(util)] = std::move(networks);
        // The reach index is rebuilt from the table just moved in, so that it matches that table
        // exactly.
        util_reach_blocks_[util_index(util)].rebuild(util_networks_[util_index(util)].by_tile);
        // A fresh version marks the table as changed for anything that compares versions.
        util_networks_versions_[util_index(util)] = new_table_version();
    }
    any_car_presence_ = set_of(m.any_car_presence);
    traffic_ = map_of(std::move(m.traffic));
    city_.pollution = map_of(std::move(m.pollution));
    // Pollution is the only overlay here whose version is renewed along with its table.
    pollution_version_ = new_table_version();
    city_.fire_safety = map_of(std::move(m.fire_safety));
    city_.healthcare = map_of(std::move(m.healthcare));
    city_.crime_safety = map_of(std::move(m.crime_safety));
    city_.education = map_of(std::move(m.education));
    // The received set replaces ours; its tax is recomputed from the buildings loaded above, so that a
    // joined player's revenues leave the abandoned buildings out.
    city_.sim_placed.replace_abandoned(set_of(m.abandonment));
}

} // namespace quarvane::front_state

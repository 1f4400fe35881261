#pragma once

// The top record of a save file and its two bodies: `V1_2`, the only one written, and the legacy
// `V1_1`, read only. The tag "savefile_shape_variant" shares the body's object.

#include "core/base/json/codec.h"
#include "core/base/semver.h"
#include "core/saves/records.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace quarvane::saves {

// One city between a save file and the game.
struct CurrentSave {
    FrontData front_data;
    CameraInfo camera;
    std::optional<SemVer> game_semantic_version;
    // The simulation's own state when the save was made; none in saves that do not carry it (older ones,
    // the starter level), whose buildings are reconnected afresh when loaded.
    std::optional<sim::SimSavedState> sim_state = {};
};

// The current body. "sim_state" stands beside its keys in the object only, written when there is one:
// a program that does not know it passes over it, one that does reads a save without it as before, and
// the body's array form and its messages stay those of its three fields.
struct V1_2 {
    std::optional<SemVer> game_semantic_version;
    FrontData front_data;
    CameraInfo camera;
    std::optional<sim::SimSavedState> sim_state;

    static constexpr auto json_record() {
        return json::record<V1_2>("V1_2", json::field("game_semantic_version", &V1_2::game_semantic_version),
                                  json::field("front_data", &V1_2::front_data),
                                  json::field("camera", &V1_2::camera));
    }
};

// The legacy layout: what the player controls and sees...
struct ControlSaveData {
    std::vector<std::pair<TilePos, ZoneType>> zones;
    std::vector<SaveBuildingEntry> player_placed_buildings;
    CameraInfo camera;
    std::map<UtilId, std::vector<TilePos>> conduits;
    std::vector<TilePos> subway_tiles;
    std::int64_t treasury_balance = 0;
};

// ...and what the simulation owns.
struct SimSaveData {
    std::vector<std::uint8_t> seed;
    std::vector<SaveBuildingEntry> sim_placed_buildings;
};

struct V1_1 {
    ControlSaveData control_data;
    SimSaveData sim_data;
    // The older numeric program version: read, then dropped.
    std::optional<std::uint32_t> game_version;
    std::optional<SemVer> game_semantic_version;
};

// Writes something; the error says why a write failed.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::expected<void, std::error_code> write(std::string_view bytes) = 0;
};

struct VersionedSave {
    std::variant<std::unique_ptr<V1_1>, std::unique_ptr<V1_2>> body;

    // The complete gzip member of `save` as the shape V1_2: level 9, header 1F 8B 08 00 00000000 02 FF,
    // a sync-flush point before the final block. The error is a text for the "Error while writing
    // save file JSON" line; the sink has then received an incomplete member.
    static std::expected<void, std::string> write_json(const CurrentSave& save, ByteSink& sink);
    // The compact JSON text that write_json compresses; an error when a text is not valid UTF-8.
    static std::expected<std::string, std::string> encode_text(const CurrentSave& save);

    // Reads one top record at the reader's position (the caller checks what follows it). Errors in
    // the JSON text and the tag carry their position; errors of the body's records carry none.
    static std::expected<VersionedSave, json::Error> deserialize(json::Reader& reader);

    // Either shape as the current in-memory save; the legacy parts are moved across unchanged.
    static CurrentSave into_current(VersionedSave save);
};

namespace forms {

struct ControlSaveDataForm {
    using C = ControlSaveData;
    static void settle(C& c) {
        for (auto& [util, tiles] : c.conduits)
            keep_first_tiles(tiles);
    }
    static constexpr auto get() {
        return json::record<C>("ControlSaveData", json::field("zones", &C::zones),
                               json::field("player_placed_buildings", &C::player_placed_buildings),
                               json::field("camera", &C::camera), json::field("conduits", &C::conduits),
                               json::field("subway_tiles", &C::subway_tiles).defaulted(),
                               json::field("treasury_balance", &C::treasury_balance));
    }
};

struct SimSaveDataForm {
    using S = SimSaveData;
    static void settle(S&) {}
    static constexpr auto get() {
        return json::record<S>("SimSaveData", json::field("seed", &S::seed).defaulted(),
                               json::field("sim_placed_buildings", &S::sim_placed_buildings));
    }
};

struct V1_1Form {
    static void settle(V1_1&) {}
    static constexpr auto get() {
        return json::record<V1_1>("V1_1", json::field("control_data", &V1_1::control_data),
                                  json::field("sim_data", &V1_1::sim_data),
                                  json::field("game_version", &V1_1::game_version),
                                  json::field("game_semantic_version", &V1_1::game_semantic_version));
    }
};

} // namespace forms

} // namespace quarvane::saves

template <>
struct quarvane::json::Codec<quarvane::saves::ControlSaveData>
    : quarvane::saves::forms::RecordCodec<quarvane::saves::ControlSaveData,
                                          quarvane::saves::forms::ControlSaveDataForm> {};
template <>
struct quarvane::json::Codec<quarvane::saves::SimSaveData>
    : quarvane::saves::forms::RecordCodec<quarvane::saves::SimSaveData,
                                          quarvane::saves::forms::SimSaveDataForm> {};
template <>
struct quarvane::json::Codec<quarvane::saves::V1_1>
    : quarvane::saves::forms::RecordCodec<quarvane::saves::V1_1, quarvane::saves::forms::V1_1Form> {};

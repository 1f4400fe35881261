#pragma once

#include "core/base/channel.h"
#include "core/base/json/describe.h"
#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/base/variant_alternative.h"
#include "core/base/zone_type.h"
#include "core/protos/bldg_proto.h"
#include "core/sim/outputs.h"
#include "core/sim/saved_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarvane::sim {

// The two forms of a save's building entry (below), declared apart so that the variant of them is
// default-constructible inside the entry.
struct SaveBuildingWithRotation {
    TilePos tile;
    std::uint8_t rotation = 0;
    std::string proto_name;
    static constexpr auto json_record() {
        return json::tuple_record("WithRotation", &SaveBuildingWithRotation::tile,
                                  &SaveBuildingWithRotation::rotation, &SaveBuildingWithRotation::proto_name);
    }
};
struct SaveBuildingNoRotation {
    TilePos tile;
    std::string proto_name;
    static constexpr auto json_record() {
        return json::tuple_record("NoRotation", &SaveBuildingNoRotation::tile,
                                  &SaveBuildingNoRotation::proto_name);
    }
};

// One simulation-placed building of a save: its anchor, rotation and prototype name. In a file:
// [tile, rotation, name] or, in older files, [tile, name], told apart by form alone. The form the game
// writes comes first, so reading a written save tries no other.
struct SaveBuildingEntry {
    using WithRotation = SaveBuildingWithRotation;
    using NoRotation = SaveBuildingNoRotation;
    using Variant = std::variant<WithRotation, NoRotation>;
    Variant value;

    TilePos tile() const;
    std::uint8_t rotation() const;
    const std::string& proto_name() const;

    static constexpr auto json_wrapped() { return json::wrapped(&SaveBuildingEntry::value); }
};

struct SimSaveData {
    std::vector<SaveBuildingEntry> sim_placed_buildings;
    // The rest of the saved simulation; none for a save that does not carry it.
    std::optional<SimSavedState> state = {};
};

// The simulation as a save keeps it: every building it holds, and the state that goes with them.
struct SimSnapshot {
    std::vector<SaveBuildingEntry> buildings;
    SimSavedState state;
};

// The only input of the simulation thread; one message per player edit or request.
struct SimControlMsg {
    struct Load {
        static constexpr std::string_view kName = "Load";
        std::vector<std::uint8_t> world_seed;
        SimSaveData data;
    };
    struct PlaceBuilding {
        static constexpr std::string_view kName = "PlaceBuilding";
        std::shared_ptr<const BldgProto> proto;
        TilePos anchor;
        std::uint8_t rotation = 0;
        bool with_construction = false;
    };
    struct DemolishBuilding {
        static constexpr std::string_view kName = "DemolishBuilding";
        TilePos tile;
    };
    struct ZoneChange {
        static constexpr std::string_view kName = "ZoneChange";
        TilePos tile;
        std::optional<ZoneType> zone;
    };
    struct PlaceConduit {
        static constexpr std::string_view kName = "PlaceConduit";
        UtilId util;
        TilePos tile;
    };
    struct DemolishConduit {
        static constexpr std::string_view kName = "DemolishConduit";
        UtilId util;
        TilePos tile;
    };
    struct PlaceSubway {
        static constexpr std::string_view kName = "PlaceSubway";
        TilePos tile;
    };
    struct DemolishSubway {
        static constexpr std::string_view kName = "DemolishSubway";
        TilePos tile;
    };
    struct SetTimeScale {
        static constexpr std::string_view kName = "SetTimeScale";
        std::uint8_t scale = 0;
    };
    struct Subscribe {
        static constexpr std::string_view kName = "Subscribe";
        SubType kind;
        TilePos tile;
    };
    struct Unsubscribe {
        static constexpr std::string_view kName = "Unsubscribe";
        SubType kind;
        TilePos tile;
    };
    struct DeductCash {
        static constexpr std::string_view kName = "DeductCash";
        std::int64_t amount = 0;
    };
    // Asks for the simulation's part of a save, answered on `reply` once every earlier message has been
    // handled. Never leaves the process that runs the simulation.
    struct Snapshot {
        static constexpr std::string_view kName = "Snapshot";
        Sender<SimSnapshot> reply;
    };

    std::variant<Load, PlaceBuilding, DemolishBuilding, ZoneChange, PlaceConduit, DemolishConduit,
                 PlaceSubway, DemolishSubway, SetTimeScale, Subscribe, Unsubscribe, DeductCash, Snapshot>
        value;

    template <AlternativeOf<decltype(value)> V>
    SimControlMsg(V v) : value(std::move(v)) {}

    // The variant's name, which is also its profiler tag.
    std::string_view name() const;
};

// True when the two rectangles share at least one tile.
bool footprints_overlap(std::int32_t x1, std::int32_t y1, std::uint8_t w1, std::uint8_t h1, std::int32_t x2,
                        std::int32_t y2, std::uint8_t w2, std::uint8_t h2);

} // namespace quarvane::sim

template <>
struct quarvane::json::EnumInfo<quarvane::sim::SaveBuildingEntry::Variant> {
    static constexpr std::string_view name = "SaveBuildingEntry";
    static constexpr bool untagged = true;
};

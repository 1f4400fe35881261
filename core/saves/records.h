#pragma once

// The JSON forms of the world records that a save holds. The records themselves belong to the front
// state; their forms in a file are declared here, once, through the typed JSON layer, so that the
// writer, the buffered reader and the direct reader all follow the same declarations.
//
// Reading rules beyond the declarations: tile sets keep one copy of a repeated tile, tile-keyed maps
// keep the later of two pairs for one tile.

#include "core/base/json/codec.h"
#include "core/front_state/front_data.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quarvane::saves {

using front_state::CameraInfo;
using front_state::FrontData;
using front_state::MultiplayerOnlyFrontData;
using front_state::VisualTraffic;
using front_state::VisualUtilNetwork;
using front_state::VisualUtilNetworks;
using sim::SaveBuildingEntry;

namespace forms {

namespace j = quarvane::json;

struct CameraInfoForm {
    static void settle(CameraInfo&) {}
    static constexpr auto get() {
        return j::record<CameraInfo>(
            "CameraInfo", j::field("rotation", &CameraInfo::rotation),
            j::field("center_x_real", &CameraInfo::center_x_real),
            j::field("center_y_real", &CameraInfo::center_y_real),
            j::field("zoom_level", &CameraInfo::zoom_level).defaulted().skip_if_absent());
    }
};

struct VisualTrafficForm {
    static void settle(VisualTraffic&) {}
    static constexpr auto get() {
        return j::record<VisualTraffic>(
            "VisualTraffic", j::field("total_volume_intensity", &VisualTraffic::total_volume_intensity),
            j::field("bus_only_intensity", &VisualTraffic::bus_only_intensity),
            j::field("truck_only_intensity", &VisualTraffic::truck_only_intensity));
    }
};

struct VisualUtilNetworkForm {
    static void settle(VisualUtilNetwork&) {}
    static constexpr auto get() {
        return j::record<VisualUtilNetwork>("VisualUtilNetwork",
                                            j::field("capacity", &VisualUtilNetwork::capacity),
                                            j::field("usage", &VisualUtilNetwork::usage));
    }
};

struct VisualUtilNetworksForm {
    static void settle(VisualUtilNetworks&) {}
    static constexpr auto get() {
        return j::record<VisualUtilNetworks>("VisualUtilNetworks",
                                             j::field("networks", &VisualUtilNetworks::networks),
                                             j::field("by_tile", &VisualUtilNetworks::by_tile));
    }
};

struct MultiplayerOnlyForm {
    static void settle(MultiplayerOnlyFrontData&);
    using M = MultiplayerOnlyFrontData;
    static constexpr auto get() {
        return j::record<M>("MultiplayerOnlyFrontData", j::field("time_scale", &M::time_scale),
                            j::field("visual_util_networks", &M::visual_util_networks),
                            j::field("any_car_presence", &M::any_car_presence),
                            j::field("abandonment", &M::abandonment), j::field("traffic", &M::traffic),
                            j::field("pollution", &M::pollution), j::field("fire_safety", &M::fire_safety),
                            j::field("healthcare", &M::healthcare),
                            j::field("crime_safety", &M::crime_safety), j::field("education", &M::education));
    }
};

struct FrontDataForm {
    static void settle(FrontData&);
    static constexpr auto get() {
        return j::record<FrontData>("FrontData", j::field("zones", &FrontData::zones),
                                    j::field("player_placed_buildings", &FrontData::player_placed_buildings),
                                    j::field("sim_placed_buildings", &FrontData::sim_placed_buildings),
                                    j::field("conduits", &FrontData::conduits),
                                    j::field("subway_tiles", &FrontData::subway_tiles).defaulted(),
                                    j::field("treasury_balance", &FrontData::treasury_balance),
                                    j::field("seed", &FrontData::seed),
                                    j::field("multiplayer_only", &FrontData::multiplayer_only).defaulted());
    }
};

// A conduit set read from a list: the first copy of each tile stays, in list order.
void keep_first_tiles(std::vector<TilePos>& tiles);

// A map read from pairs: the last pair of each tile wins, kept at the place of its last occurrence.
template <class V>
void keep_last_tiles(std::vector<std::pair<TilePos, V>>& pairs) {
    front_state::TileSet seen;
    seen.reserve(pairs.size());
    bool repeated = false;
    for (const auto& pair : pairs)
        repeated = !seen.insert(pair.first).second || repeated;
    if (!repeated) return;
    seen.clear();
    std::vector<std::pair<TilePos, V>> kept;
    kept.reserve(pairs.size());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (seen.insert(it->first).second) kept.push_back(std::move(*it));
    }
    pairs.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

// The codec of a record whose declaration lives outside the type. `Form::settle` applies the
// collection rules once a record has been read.
template <class T, class Form>
struct RecordCodec {
    using Ops = j::detail::RecordOps<T, Form>;
    static const std::string& expect() {
        static const std::string s = "struct " + std::string(Ops::desc.name);
        return s;
    }
    static const std::string& expect_len() {
        static const std::string s =
            "struct " + std::string(Ops::desc.name) + " with " + std::to_string(Ops::N) + " elements";
        return s;
    }
    static bool decode(j::Reader& r, T& out) {
        if (!Ops::decode(r, out, expect(), expect_len())) return false;
        Form::settle(out);
        return true;
    }
    static bool decode(j::ValueDecoder& d, const j::Value& v, T& out) {
        if (!Ops::decode(d, v, out, expect(), expect_len())) return false;
        Form::settle(out);
        return true;
    }
    static void encode(j::Writer& w, const T& v) { Ops::encode(w, v); }
    static void debug(std::string& out, const T& v) { Ops::debug(out, v, Ops::desc.name); }
};

} // namespace forms

} // namespace quarvane::saves

// The codecs, as specialisations of the JSON layer's template.

template <>
struct quarvane::json::Codec<quarvane::front_state::CameraInfo>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::CameraInfo,
                                          quarvane::saves::forms::CameraInfoForm> {
    // A centre that is not finite would be written as null, which no reader takes: it is written as 0.0.
    static void encode(Writer& w, const quarvane::front_state::CameraInfo& v);
};
template <>
struct quarvane::json::Codec<quarvane::front_state::VisualTraffic>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::VisualTraffic,
                                          quarvane::saves::forms::VisualTrafficForm> {};
template <>
struct quarvane::json::Codec<quarvane::front_state::VisualUtilNetwork>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::VisualUtilNetwork,
                                          quarvane::saves::forms::VisualUtilNetworkForm> {};
template <>
struct quarvane::json::Codec<quarvane::front_state::VisualUtilNetworks>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::VisualUtilNetworks,
                                          quarvane::saves::forms::VisualUtilNetworksForm> {};
template <>
struct quarvane::json::Codec<quarvane::front_state::MultiplayerOnlyFrontData>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::MultiplayerOnlyFrontData,
                                          quarvane::saves::forms::MultiplayerOnlyForm> {};
template <>
struct quarvane::json::Codec<quarvane::front_state::FrontData>
    : quarvane::saves::forms::RecordCodec<quarvane::front_state::FrontData,
                                          quarvane::saves::forms::FrontDataForm> {};

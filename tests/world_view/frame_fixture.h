/*
 * Builds a small, fixed city for the world-view tests. frame_proto_specs lists the prototypes to
 * install. FrameCity filters that list and writes a sprite layer for each spec into its temporary
 * directory. It turns each spec into a BldgProto and hands the collection to the front-state
 * harness, then loads sprite sets through its draw queue and image registry and builds a one-biome
 * terrain from them. Tests then change the city through place and info and read back the front
 * state, sprite sets, terrain and seed. prototype_images gathers every image number a prototype's
 * sprites use.
 */
#pragma once

// A small city for the world frame's tests: prototypes with images on disk, a front state on plain
// channels (the front-state tests' harness), a one-biome terrain and a fixed seed.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/draw/text_store.h"
#include "core/protos/transit_lot_proto.h"
#include "core/world_view/camera_view.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain.h"
#include "core/world_view/terrain_config.h"
#include "core/world_view/world_seed.h"
#include "tests/front_state/front_harness.h"
#include "world_view_test_util.h"

namespace quarvane::world_view::testing {

// One prototype to install. frame_proto_specs fills the fields by position, so their order is part
// of that list's meaning. name must end in ".json", because build_protos cuts five characters off
// it to get the image base path; an empty friendly name falls back to name.
struct FrameProto {
    std::string name;
    std::uint8_t w = 1;
    std::uint8_t h = 1;
    bool network = false;
    std::string layer = "above";
    std::string friendly = "";
    std::optional<AoeImpact> fire_safety = std::nullopt;
    std::optional<AoeImpact> pollution = std::nullopt;
    std::vector<UtilId> provides = {};
    bool underground = false;
    std::optional<TransitLotThru> thru = std::nullopt;
};

// Prototypes in installation order. Each entry uses positional aggregate initialisation, so the
// depot has to spell out every field up to thru, and a prototype's id is its position among the
// specs FrameCity keeps.
inline std::vector<FrameProto> frame_proto_specs() {
    // Only the intensity differs between uses: the fire station gets 3, the idle station 0 and the
    // polluter 5. The overlay tests rely on these values to draw or skip the emitting building.
    const auto impact = [](std::int32_t intensity) { return AoeImpact{1, 3, intensity}; };
    return {
        {"nothing.bldg.json", 1, 1, false, "above", "Nothing"},
        {"utility/water-pipe.x.bldg.json", 1, 1, true, "under"},
        {"utility/sewer-pipe.x.bldg.json", 1, 1, true, "under"},
        {"utility/power-wire.x.bldg.json", 1, 1, true, "under"},
        {"subway/subway-rail.x.bldg.json", 1, 1, true, "under"},
        {"roads/road.x.bldg.json", 1, 1, true},
        {"house.bldg.json"},
        {"fire-station.bldg.json", 2, 2, false, "above", "", impact(3)},
        {"idle-station.bldg.json", 1, 1, false, "above", "", impact(0)},
        {"mall.bldg.json", 3, 2},
        {"pump.bldg.json", 2, 3, false, "above", "", std::nullopt, std::nullopt, {UtilId::Water}},
        {"metro.bldg.json", 1, 1, false, "above", "", std::nullopt, std::nullopt, {}, true},
        {"solid-white-square.bldg.json"},
        {"cursor.bldg.json", 1, 1, false, "above.cars"},
        {"midzone.bldg.json"},
        {"interactivity/edge.bldg.json"},
        {"interactivity/path-line.bldg.json"},
        {"path-end.bldg.json"},
        {"interactivity/frontage-arrow.bldg.json"},
        {"vehicles/sedan.bldg.json"},
        {"vehicles/pickup-truck.bldg.json"},
        {"vehicles/minivan.bldg.json"},
        {"vehicles/sportscar.bldg.json"},
        {"vehicles/bus.bldg.json"},
        {"vehicles/truck.bldg.json"},
        {"vehicles/subway-train.bldg.json", 1, 1, false, "under"},
        {"subway/subway-supports.x.bldg.json", 1, 1, true, "under"},
        {"utility/backdrop.x.bldg.json", 1, 1, true, "under"},
        {"polluter.bldg.json", 1, 1, false, "above", "", std::nullopt, impact(5)},
        {"tree.bldg.json"},
        // A 2 × 3 lot whose only entrance is the car entrance on the left side of its first tile.
        {"depot.bldg.json",
         2,
         3,
         false,
         "above",
         "",
         std::nullopt,
         std::nullopt,
         {},
         false,
         TransitLotThru{{TransitMode::GroundCar},
                        {"00000", "10000", "00000", "00000", "00000", "00000", "00000"},
                        1.0,
                        std::nullopt}},
    };
}

// The image numbers (plain and gray) of every layer of a prototype's sprites, all pieces of a network.
inline std::set<std::uint64_t> prototype_images(const EntireProtos& sets, const BldgProto& proto) {
    std::set<std::uint64_t> out;
    const auto& set = sets.at(proto.id);
    auto add = [&](const BuildingSprites& b) {
        // A null layer contributes nothing. The set removes duplicates, so an image shared between
        // layers or pieces appears once.
        for (const auto* l : {&b.above, &b.above_cars, &b.under})
            if (*l)
                for (const auto& i : (*l)->images) {
                    out.insert(i.image);
                    out.insert(i.gray_image);
                }
    };
    // A prototype's sprites are either one building set or, for a network, one building set per
    // piece shape; each piece is gathered the same way.
    if (const auto* b = std::get_if<BuildingSprites>(&set.sprites)) {
        add(*b);
    } else {
        const auto& n = std::get<NetworkSprites>(set.sprites);
        for (const auto* b : {&n.t, &n.x, &n.straight, &n.elbow, &n.hard_elbow, &n.end, &n.solo})
            add(*b);
    }
    return out;
}

// Declaration order matters. queue and registry are declared before sets_, and dir_ and specs_
// before harness_, so each one already exists when the constructor uses it.
class FrameCity {
public:
    // `without`: prototypes left out of the installation.
    explicit FrameCity(const std::vector<std::string>& without = {})
        : specs_(specs_without(without)), harness_(false, false, build_protos(dir_, specs_)), seed_(kSeed) {
        sets_ = std::make_unique<EntireProtos>(EntireProtos::create(harness_.protos, queue, registry));
        // One biome, grass. The tree is the only spec given terrain chances, and they name this
        // biome, which is why empty tiles show trees.
        auto config = parse_terrain_config(R"({"grass": [1, [40, 160, 60]]})");
        terrain_ = std::make_unique<Terrain>(std::move(*Terrain::from_config(*config, sets_->sets())));
        // The camera and the queue share a 640 × 360 screen. The queue is drained last, after the
        // sprite sets and terrain have queued their loading work.
        camera.set_screen_size(640, 360);
        queue.set_screen(draw::PixelRect{0, 640, 0, 360});
        drain(queue);
    }

    front_state::FrontState& front() { return *harness_.front; }
    front_state::testing::Harness& harness() { return harness_; }
    BldgProtoRef proto(const std::string& name) const { return harness_.protos->find(name); }
    const EntireProtos& sets() const { return *sets_; }
    const Terrain& terrain() const { return *terrain_; }
    WorldSeed& seed() { return seed_; }

    void place(const std::string& name, std::int32_t x, std::int32_t y, std::uint8_t rotation = 0,
               bool under_construction = false) {
        // The last flag passed to place_building is always false here. under_construction lets
        // tests check partial drawing.
        front().place_building(proto(name), x, y, rotation, under_construction, false);
    }
    void info(front_state::InfoUpdate u) {
        // Simulation messages are drained straight after the update, so the front state already
        // holds it when a test builds a sampler.
        harness_.info(std::move(u));
        front().drain_sim_messages();
    }

    // A fixed seed, so every FrameCity starts from the same world seed.
    static constexpr std::uint8_t kSeed[6] = {1, 2, 3, 4, 5, 6};

    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    draw::TextStore texts;
    CameraView camera;

private:
    // Keeps specs whose name matches no entry of without exactly, in their original order. Names
    // in without that match no spec are ignored.
    static std::vector<FrameProto> specs_without(const std::vector<std::string>& without) {
        std::vector<FrameProto> out;
        for (FrameProto& p : frame_proto_specs())
            if (std::find(without.begin(), without.end(), p.name) == without.end())
                out.push_back(std::move(p));
        return out;
    }

    static AllProtosRef build_protos(const TempDir& dir, const std::vector<FrameProto>& specs) {
        auto all = std::make_shared<AllProtos>();
        for (const FrameProto& s : specs) {
            const std::string base = s.name.substr(0, s.name.size() - 5); // without ".json"
            write_sprite_layer(dir, base, s.network, s.layer, s.w);
            auto p = std::make_shared<BldgProto>();
            // The id is the index in protos, so it counts only the specs that were kept.
            p->id = all->protos.size();
            p->name = s.name;
            p->full_bldg_path = dir.base(base);
            p->friendly_name = s.friendly.empty() ? s.name : s.friendly;
            auto econ = std::make_shared<AllMarketsReqs>();
            // The front state covers width × width tiles: the larger side keeps every lot tile covered.
            econ->width = std::max(s.w, s.h);
            p->econ_proto = econ;
            const Footprint f{s.w, s.h};
            // A spec without thru gets the default crossing for its footprint; only the depot
            // overrides it.
            TransitLotDef def{.thru = {s.thru ? *s.thru : TransitLotThru::default_for_footprint(f)},
                              .transfers = {}};
            auto lot = std::make_shared<TransitLotProto>(transit_lot_proto_from_def(f, std::nullopt, def));
            lot->anything_underground = s.underground;
            p->transit_proto = lot;
            // Construction takes 50 ticks, so a house started at tick 0 is half drawn at tick 25.
            p->construct_time = 50;
            p->fire_safety = s.fire_safety;
            p->pollution = s.pollution;
            for (UtilId u : s.provides)
                p->util.util_provide[u] = 10;
            if (s.name == "tree.bldg.json") p->terrain_chances = {{"grass", 1}};
            all->by_name.emplace(p->name, p);
            all->protos.push_back(std::move(p));
        }
        return all;
    }

    TempDir dir_;
    std::vector<FrameProto> specs_;
    front_state::testing::Harness harness_;
    WorldSeed seed_;
    std::unique_ptr<EntireProtos> sets_;
    std::unique_ptr<Terrain> terrain_;
};

} // namespace quarvane::world_view::testing

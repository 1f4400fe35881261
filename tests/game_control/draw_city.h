/*
 * Builds a throwaway prototype set on disk, a front-state harness over it, and the world-view
 * pieces (sprite sets, a grass-only terrain, draw queue, text store, camera) that a FrameWorld
 * needs. Tests feed info updates through info() and then draw a frame from world(). The
 * constructor's order matters: sprites are written into dir_ before the harness receives the
 * prototypes, and the sprite sets must exist before the terrain is built from them. world() holds
 * references to members, so the DrawCity must outlive any frame world it returns.
 */
#pragma once

// A small city for the play frame's top layers: the built-in prototypes plus a house and a fire
// station, every building with both surface layers ("above" for passes, "above.cars" for single
// sprites) so that tutorial tiles, the cursor and ghosts all show up in the draw queue.

#include <memory>
#include <string>
#include <vector>

#include "core/world_view/terrain_config.h"
#include "core/world_view/world_frame.h"
#include "tests/front_state/front_harness.h"
#include "tests/world_view/world_view_test_util.h"

namespace quarvane::game_control::testing {

class DrawCity {
public:
    // Members are built in declaration order, so dir_ already exists when build_protos writes into
    // it, before harness_ is constructed.
    DrawCity() : harness_(false, false, build_protos(dir_)), seed_(kSeed) {
        sets_ = std::make_unique<world_view::EntireProtos>(
            world_view::EntireProtos::create(harness_.protos, queue, registry));
        // The single terrain kind is "grass", the same name the tree prototype's terrain_chances
        // refer to.
        auto config = world_view::parse_terrain_config(R"({"grass": [1, [40, 160, 60]]})");
        auto terrain = world_view::Terrain::from_config(config.value(), sets_->sets());
        // A bad terrain shows up as a test failure, with its error message.
        if (!terrain) ADD_FAILURE() << terrain.error().message;
        terrain_ = std::make_unique<world_view::Terrain>(std::move(terrain.value()));
        camera.set_zoom_level(4);
        camera.set_center(3, 3);
    }

    front_state::FrontState& front() { return *harness_.front; }
    BldgProtoRef proto(const std::string& name) const { return harness_.protos->find(name); }
    // Drains straight after so the front state has taken the update before the caller draws.
    void info(front_state::InfoUpdate u) {
        harness_.info(std::move(u));
        front().drain_sim_messages();
    }
    world_view::FrameWorld world() {
        return world_view::FrameWorld{camera, queue, texts, *sets_, *terrain_, seed_, front()};
    }
    const world_view::EntireProtos& sets() const { return *sets_; }

    static constexpr std::uint8_t kSeed[6] = {6, 5, 4, 3, 2, 1};

    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    draw::TextStore texts;
    world_view::CameraView camera;

private:
    static AllProtosRef build_protos(const world_view::testing::TempDir& dir) {
        struct Spec {
            const char* name;
            std::uint8_t w = 1;
            bool network = false;
        };
        const std::vector<Spec> specs = {
            {"nothing.bldg.json"},
            {"utility/water-pipe.x.bldg.json", 1, true},
            {"utility/sewer-pipe.x.bldg.json", 1, true},
            {"utility/power-wire.x.bldg.json", 1, true},
            {"utility/backdrop.x.bldg.json", 1, true},
            {"solid-white-square.bldg.json"},
            {"cursor.bldg.json"},
            {"midzone.bldg.json"},
            {"interactivity/edge.bldg.json"},
            {"interactivity/path-line.bldg.json"},
            {"path-end.bldg.json"},
            {"interactivity/frontage-arrow.bldg.json"},
            {"vehicles/sedan.bldg.json"},
            {"vehicles/bus.bldg.json"},
            {"vehicles/truck.bldg.json"},
            {"house.bldg.json"},
            {"fire-station.bldg.json", 2},
            {"tree.bldg.json"}, // the one decoration of the one biome
        };
        auto all = std::make_shared<AllProtos>();
        for (const Spec& s : specs) {
            const std::string name = s.name;
            // For example, "house.bldg.json" becomes "house.bldg"; every name in the spec list
            // ends in ".json".
            const std::string base = name.substr(0, name.size() - 5); // without ".json"
            for (const char* layer : {"above", "above.cars", "under"})
                world_view::testing::write_sprite_layer(dir, base, s.network, layer, s.w);
            auto p = std::make_shared<BldgProto>();
            // The id is the prototype's position in protos, because it is read before push_back.
            p->id = all->protos.size();
            p->name = name;
            p->full_bldg_path = dir.base(base);
            p->friendly_name = name == "nothing.bldg.json" ? "Nothing" : name;
            auto econ = std::make_shared<AllMarketsReqs>();
            econ->width = s.w;
            p->econ_proto = econ;
            auto lot = std::make_shared<TransitLotProto>(TransitLotProto::empty());
            lot->footprint = {s.w, s.w};
            // Fills the footprint with copies of the empty lot's first tile: a width of 2 gives 2
            // * 2 = 4 tiles.
            lot->tiles.assign(std::size_t{s.w} * s.w, lot->tiles.front());
            p->transit_proto = lot;
            p->construct_time = 50;
            if (name == "tree.bldg.json") p->terrain_chances = {{"grass", 1}};
            all->by_name.emplace(p->name, p);
            all->protos.push_back(std::move(p));
        }
        return all;
    }

    // Declared before harness_ so that it is constructed first, as the constructor's initialiser
    // needs.
    world_view::testing::TempDir dir_;
    front_state::testing::Harness harness_;
    world_view::WorldSeed seed_;
    std::unique_ptr<world_view::EntireProtos> sets_;
    std::unique_ptr<world_view::Terrain> terrain_;
};

} // namespace quarvane::game_control::testing

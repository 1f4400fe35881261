#pragma once

#include "core/protos/load_protos.h"
#include "tools/gen_sprites/scene.h"

#include <string>
#include <vector>

namespace gen_sprites {

// One sprite layer to draw: four images named <base>.<n>.<layer>.png below the buildings directory.
struct Job {
    std::string base;  // e.g. "roads/road.t.bldg"
    std::string layer; // "above", "above.cars" or "under"
    Scene scene;
};

// Every layer of every prototype, in name order: buildings get "above" and "above.cars" (and
// "under" when they reach below ground, and the subway train); networks get their seven pieces in
// the layer their pass draws.
std::vector<Job> plan(const quarvane::AllProtos& protos);

// The picture of the game's window icon.
Scene icon_scene();

} // namespace gen_sprites

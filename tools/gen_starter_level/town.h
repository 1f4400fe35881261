#pragma once

// The starter town: the small settlement a new game opens on. A main street with two side streets, the
// Trading Post beside the main street, a few blocks zoned for each kind with some of their first
// buildings already grown, and a park.

#include "core/protos/load_protos.h"
#include "core/saves/versioned_save.h"

#include <optional>
#include <string>
#include <vector>

namespace gen_starter_level {

// The town as a save holds it. `version` stamps the save like one the game wrote.
quarvane::saves::CurrentSave starter_town(std::optional<quarvane::SemVer> version);

// What makes the town unplayable with these prototypes, one line each: a name without a prototype, a
// zoned building grown off its zone, footprints that overlap, a zone under a placed building, a
// building out of reach of the streets. Empty when the town is sound.
std::vector<std::string> town_faults(const quarvane::saves::CurrentSave& town,
                                     const quarvane::AllProtos& protos);

} // namespace gen_starter_level

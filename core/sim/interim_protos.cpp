#include "core/sim/deps.h"

namespace quarvane::sim {

// Until the prototype loader lands the set holds only the two prototypes the simulation itself names.
AllProtos load_protos(const std::filesystem::path&, bool) {
    AllProtos all;
    for (const char* name : {"nothing.bldg.json", "subway/subway-rail.x.bldg.json"}) {
        auto p = std::make_shared<BldgProto>();
        p->name = name;
        all.by_name.emplace(p->name, p);
        all.protos.push_back(std::move(p));
    }
    return all;
}

} // namespace quarvane::sim

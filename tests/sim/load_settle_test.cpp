// Loading a save re-enters every saved building, the player's ones too, although the edits sent ahead of
// the load placed those already. Re-entering a utility provider takes it out for a moment; the buildings
// it supplies must not stay abandoned for that once the load is done.

#include "tests/sim/sim_harness.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace quarvane::sim::testing {
namespace {

// The test set with a water tower beside the house that drinks from it.
std::shared_ptr<const AllProtos> protos_with_tower() {
    auto all = std::make_shared<AllProtos>(*test_protos());
    auto tower = std::make_shared<BldgProto>(*all->by_name.at("nothing.bldg.json"));
    tower->id = all->protos.size();
    tower->name = "utility/test-tower.bldg.json";
    tower->util.util_provide[UtilId::Water] = 100;
    all->by_name.emplace(tower->name, tower);
    all->protos.push_back(std::move(tower));
    all->index = ProtoIndex::build(all->protos);
    return all;
}

SaveBuildingEntry entry(int x, int y, const char* name) {
    return SaveBuildingEntry{SaveBuildingEntry::WithRotation{{x, y}, 0, name}};
}

TEST(LoadSettle, HousesSuppliedOnceTheLoadIsDoneAreNotLeftAbandoned) {
    const auto protos = protos_with_tower();
    LoopUnderTest loop(1h, protos);
    loop.start();
    auto& owner = loop.owner();
    // The replayed edits: a pipe along the row and the player's tower at its end.
    for (int x = 0; x <= 4; ++x)
        owner.send(SimControlMsg::PlaceConduit{UtilId::Water, {x, 0}});
    owner.send(SimControlMsg::PlaceBuilding{protos->find("utility/test-tower.bldg.json"), {0, 0}, 0, false});
    // The simulation's own list names the houses first and the tower, which it placed too, after them.
    owner.send(SimControlMsg::Load{{4, 2},
                                   SimSaveData{{entry(2, 0, "residential/test-house.bldg.json"),
                                                entry(3, 0, "residential/test-house.bldg.json"),
                                                entry(4, 0, "residential/test-house.bldg.json"),
                                                entry(0, 0, "utility/test-tower.bldg.json")}}});

    std::map<std::pair<int, int>, bool> abandoning;
    bool done = false;
    while (!done) {
        auto m = owner.next_output();
        ASSERT_TRUE(m) << "no LoadDone";
        if (const auto* a = std::get_if<SimOutputMsg::AbandonState>(&m->value))
            abandoning[{a->anchor.x, a->anchor.y}] = a->abandoning;
        done = std::holds_alternative<SimOutputMsg::LoadDone>(m->value);
    }
    loop.stop();
    for (const auto& [at, flag] : abandoning)
        EXPECT_FALSE(flag) << "(" << at.first << ", " << at.second << ") is left abandoning";
    for (int x = 2; x <= 4; ++x) {
        const auto it = ControlStateAccess::buildings(loop.state).map().find({x, 0});
        ASSERT_NE(it, ControlStateAccess::buildings(loop.state).map().end());
        EXPECT_FALSE(it->second->abandoning()) << x;
    }
}

} // namespace
} // namespace quarvane::sim::testing

#include "core/front_state/building_set.h"
#include "core/front_state/record_pool.h"

#include "tests/front_state/front_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace quarvane::front_state {
namespace {

using testing::test_protos;

std::uintptr_t line_of(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) / kRecordBlockSize;
}

// A lookup reads the record it finds, so every record a set makes, of any width and fillers too, must
// lie within one cache line, its shared count with it.
TEST(RecordPool, EveryRecordOfASetLiesInOneCacheLineWithItsCount) {
    auto protos = test_protos();
    BuildingSet set{protos->find("nothing.bldg.json")};
    const struct {
        const char* name;
        TilePos at;
    } placements[] = {
        {"house", {0, 0}},  {"shop", {2, 0}},  {"block", {5, 0}}, {"pump", {9, 0}},
        {"house", {12, 0}}, {"block", {0, 4}}, {"shop", {1, 5}}, // replaces part of the block: fillers on the
                                                                 // rest
        {"house", {6, 1}},                                       // and of another block
    };
    for (const auto& p : placements)
        set.place_new(protos->find(p.name), p.at, 0, false, 0);
    std::set<const PlacedBuilding*> records;
    for (const auto& [tile, building] : set.by_tile())
        records.insert(building.get());
    ASSERT_GT(records.size(), 10u);
    for (const PlacedBuilding* r : records) {
        EXPECT_EQ(line_of(r), line_of(reinterpret_cast<const std::byte*>(r) + sizeof(PlacedBuilding) - 1))
            << r->proto->name << " at " << r->origin.x << "," << r->origin.y;
    }
}

// Buildings replaced over and over take back the blocks their predecessors released.
TEST(RecordPool, ReleasedBlocksAreReused) {
    auto protos = test_protos();
    BuildingSet set{protos->find("nothing.bldg.json")};
    // A replacement is made before its predecessor goes: two blocks at a time.
    set.place_new(protos->find("house"), {0, 0}, 0, false, 0);
    set.place_new(protos->find("station"), {0, 0}, 0, false, 0);
    const std::size_t carved = record_blocks_carved();
    for (int i = 0; i < 10000; ++i)
        set.place_new(protos->find(i % 2 ? "house" : "station"), {0, 0}, 0, false, 0);
    EXPECT_EQ(record_blocks_carved(), carved);
}

// Records are released by whichever thread drops the last reference: threads taking and giving back
// blocks at once never get a block another holds.
TEST(RecordPool, ThreadsNeverShareABlock) {
    constexpr int kThreads = 4, kRounds = 2000, kHeld = 16;
    std::vector<std::thread> threads;
    std::vector<int> overwritten(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &overwritten] {
            std::vector<unsigned char*> blocks;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kHeld; ++i) {
                    auto* b = static_cast<unsigned char*>(take_record_block());
                    std::memset(b, t + 1, kRecordBlockSize);
                    blocks.push_back(b);
                }
                for (unsigned char* b : blocks) {
                    for (std::size_t k = 0; k < kRecordBlockSize; ++k)
                        overwritten[t] += b[k] != t + 1;
                    give_back_record_block(b);
                }
                blocks.clear();
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(overwritten[t], 0) << "thread " << t;
}

TEST(RecordPool, BlocksAreAlignedToTheirSize) {
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i) { // beyond one slab
        blocks.push_back(take_record_block());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back()) % kRecordBlockSize, 0u);
    }
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* b : blocks)
        give_back_record_block(b);
}

} // namespace
} // namespace quarvane::front_state

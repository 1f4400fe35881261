#include "core/transit/budget_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quarvane {
namespace {

// Entries of equal budget leave a std heap in an order its moves decide; the searches' results
// depend on that order, so the heap must give the very same sequence, ties included.
struct StdHeap {
    std::vector<BudgetHeapEntry> v;
    static bool less(const BudgetHeapEntry& a, const BudgetHeapEntry& b) { return a.budget < b.budget; }
    void push(BudgetHeapEntry e) {
        v.push_back(e);
        std::push_heap(v.begin(), v.end(), less);
    }
    BudgetHeapEntry pop() {
        std::pop_heap(v.begin(), v.end(), less);
        const BudgetHeapEntry e = v.back();
        v.pop_back();
        return e;
    }
};

struct HeapCase {
    const char* name;
    uint32_t distinct_budgets; // few: many ties
    int pushes;
    int pushes_per_pop; // pushes between pops while filling, as a search does
};

TEST(BudgetHeap, PopsInTheOrderOfAStdHeapTiesIncluded) {
    const HeapCase cases[] = {
        {"one entry", 5, 1, 1},
        {"two entries, equal", 1, 2, 2},
        {"all equal", 1, 200, 3},
        {"few budgets, interleaved", 4, 3000, 2},
        {"few budgets, filled first", 3, 1000, 1000},
        {"many budgets", 100000, 5000, 3},
        {"odd and even sizes", 7, 33, 1},
    };
    for (const HeapCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed);
            BudgetHeap ours;
            StdHeap theirs;
            std::vector<uint32_t> got;
            std::vector<uint32_t> want;
            // A search's budgets never grow from pop to pop: new entries are at most the last popped.
            uint32_t ceiling = c.distinct_budgets;
            // Pops one entry from each; false once they disagree on what is on top.
            auto pop_both = [&] {
                if (ours.empty() || ours.top().node != theirs.v.front().node) return false;
                const BudgetHeapEntry a = ours.pop();
                const BudgetHeapEntry b = theirs.pop();
                got.push_back(a.node);
                want.push_back(b.node);
                ceiling = a.budget;
                return a.budget == b.budget;
            };
            bool same = true;
            for (int i = 0; i < c.pushes && same; ++i) {
                const BudgetHeapEntry e{static_cast<uint32_t>(rng() % (ceiling + 1)),
                                        static_cast<uint32_t>(i)};
                ours.push(e);
                theirs.push(e);
                if ((i + 1) % c.pushes_per_pop == 0) same = pop_both();
            }
            while (same && !theirs.v.empty())
                same = pop_both();
            EXPECT_TRUE(same) << "seed " << seed << ": diverged after " << got.size() << " pops";
            EXPECT_EQ(ours.size(), theirs.v.size());
            EXPECT_EQ(got, want) << "seed " << seed;
        }
    }
}

} // namespace
} // namespace quarvane

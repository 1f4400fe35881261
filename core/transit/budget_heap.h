#pragma once

// The budget-only search's queue: a binary max-heap on budgets whose moves are exactly those of
// std::push_heap and std::pop_heap ordered by budget alone, so that nodes of equal budget leave it in
// the same order as from a std heap. What differs is how: the larger child is chosen without a
// branch (a search's frontier holds many equal budgets, so the choice is unpredictable), and every
// pair of siblings shares a cache line.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvane {

// A node waiting in the budget-only heap: its budget and its place in the search's node list.
struct BudgetHeapEntry {
    uint32_t budget = 0;
    uint32_t node = 0;
};

class BudgetHeap {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    // Forgets every entry; keeps the storage.
    void clear() { size_ = 0; }
    // The entry that leaves next. Not empty.
    const BudgetHeapEntry& top() const { return slots_[1]; }

    void push(BudgetHeapEntry e) {
        if (size_ + 2 > slots_.size()) slots_.resize(slots_.size() < 32 ? 64 : 2 * slots_.size());
        sift_up(size_++, e);
    }

    // Takes the entry with the largest budget. Not empty.
    BudgetHeapEntry pop() {
        const BudgetHeapEntry out = at(0);
        const size_t len = --size_;
        if (len == 0) return out;
        const BudgetHeapEntry last = at(len);
        // The hole left at the top goes down to a leaf along the larger children (the right one
        // on a tie), then the former last entry rises from there.
        size_t hole = 0;
        size_t child = 0;
        while (child < (len - 1) / 2) {
            const size_t right = 2 * (child + 1);
            child = right - static_cast<size_t>(at(right).budget < at(right - 1).budget);
            at(hole) = at(child);
            hole = child;
        }
        if ((len & 1) == 0 && child == (len - 2) / 2) {
            child = 2 * (child + 1);
            at(hole) = at(child - 1);
            hole = child - 1;
        }
        sift_up(hole, last);
        return out;
    }

private:
    // Entry i lives in slot i + 1: siblings 2k + 1 and 2k + 2 then share an aligned 16 bytes.
    BudgetHeapEntry& at(size_t i) { return slots_[i + 1]; }

    void sift_up(size_t hole, BudgetHeapEntry e) {
        while (hole > 0) {
            const size_t parent = (hole - 1) / 2;
            if (!(at(parent).budget < e.budget)) break;
            at(hole) = at(parent);
            hole = parent;
        }
        at(hole) = e;
    }

    std::vector<BudgetHeapEntry> slots_;
    size_t size_ = 0;
};

} // namespace quarvane

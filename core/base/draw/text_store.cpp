/*
 * Keeps a holder count per slot. intern either counts one more holder of a held text, or fills a
 * slot and queues RenderText; the slot comes from the free stack or is appended. release queues
 * FreeText when the count reaches zero. check_held stops hold, release and text on a slot that is
 * out of range or has no holders.
 */
#include "core/base/draw/text_store.h"

#include "core/base/broken_invariant.h"

namespace quarvane::draw {

std::uint64_t TextStore::intern(DrawQueue& queue, std::string_view text) {
    if (auto it = slot_of_.find(text); it != slot_of_.end()) {
        ++holders_[it->second];
        return it->second;
    }
    std::uint64_t slot = 0;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
        // A reused slot keeps its holder entry; it is set to 1 below, as a new one is.
        texts_[slot].assign(text);
    } else {
        slot = texts_.size();
        texts_.emplace_back(text);
        holders_.push_back(0);
    }
    holders_[slot] = 1;
    slot_of_.emplace(texts_[slot], slot);
    queue.push(RenderText{texts_[slot], slot});
    return slot;
}

void TextStore::release(DrawQueue& queue, std::uint64_t slot) {
    check_held(slot);
    if (--holders_[slot] > 0) return;
    // Erased before the slot is freed, so a later intern of the same text takes a slot again
    // rather than finding this freed one.
    slot_of_.erase(texts_[slot]);
    free_slots_.push_back(slot);
    queue.push(FreeText{slot});
}

void TextStore::hold(std::uint64_t slot) {
    check_held(slot);
    ++holders_[slot];
}

std::size_t TextStore::holders(std::uint64_t slot) const {
    // An index that is out of range answers 0 instead of breaking an invariant, so it reads the
    // same as a freed slot.
    return slot < holders_.size() ? holders_[slot] : 0;
}

const std::string& TextStore::text(std::uint64_t slot) const {
    check_held(slot);
    return texts_[slot];
}

void TextStore::check_held(std::uint64_t slot) const {
    if (slot >= holders_.size() || holders_[slot] == 0) broken_invariant("text slot not held");
}

} // namespace quarvane::draw

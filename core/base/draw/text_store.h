#pragma once

// Text → shared text slot, one store per draw queue. Equal texts shown by several nodes share one
// slot (and one texture on the front end's side); a slot is freed when its last holder lets go and is
// the first to be reused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/base/draw/string_key.h"

namespace quarvane::draw {

class TextStore {
public:
    // Holds `text` once more and answers its slot. A text not held yet takes the most recently freed
    // slot, or a new one, and queues RenderText.
    std::uint64_t intern(DrawQueue& queue, std::string_view text);
    // One holder fewer; the last one frees the slot and queues FreeText.
    void release(DrawQueue& queue, std::uint64_t slot);
    // One more holder of a held slot (a copied node sharing its original's text).
    void hold(std::uint64_t slot);

    std::size_t slot_count() const { return texts_.size(); }
    std::size_t holders(std::uint64_t slot) const;
    const std::string& text(std::uint64_t slot) const;

private:
    void check_held(std::uint64_t slot) const;

    std::vector<std::string> texts_;
    std::vector<std::size_t> holders_;
    std::vector<std::uint64_t> free_slots_; // a stack: the last freed is reused first
    StringKeyMap<std::uint64_t> slot_of_;   // texts held now
};

} // namespace quarvane::draw

#pragma once

// Image reference → image index, one registry per draw queue. The renderer appends one texture per
// LoadImage in queue order, so the n-th path registered is its n-th texture. Images are never released.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/base/draw/string_key.h"

namespace quarvane::draw {

class ImageRegistry {
public:
    // The index of `path` (the whole reference, modifiers included), queueing LoadImage the first time.
    std::uint64_t get_or_load(DrawQueue& queue, std::string_view path);

    std::size_t size() const { return paths_.size(); }
    const std::string& path(std::uint64_t index) const;

private:
    std::vector<std::string> paths_;
    StringKeyMap<std::uint64_t> index_;
};

} // namespace quarvane::draw

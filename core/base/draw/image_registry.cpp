/*
 * Gives each new path the next index in registration order and queues one LoadImage for it, so
 * indices follow the renderer's texture order. A path seen before only returns its stored index.
 */
#include "core/base/draw/image_registry.h"

#include "core/base/broken_invariant.h"

namespace quarvane::draw {

std::uint64_t ImageRegistry::get_or_load(DrawQueue& queue, std::string_view path) {
    if (auto it = index_.find(path); it != index_.end()) return it->second;
    const std::uint64_t index = paths_.size();
    paths_.emplace_back(path);
    index_.emplace(paths_.back(), index);
    queue.push(LoadImage{paths_.back(), index});
    return index;
}

const std::string& ImageRegistry::path(std::uint64_t index) const {
    if (index >= paths_.size()) broken_invariant("image index out of range");
    return paths_[index];
}

} // namespace quarvane::draw

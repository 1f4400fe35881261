#pragma once

// The one container of the typed layer's own; its codec is in codec_maps.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvane::json {

// A text-keyed map that keeps its keys in insertion order (a key inserted again keeps its place and
// takes the new value). JSON form: an object.
template <class V>
struct OrderedMap {
    std::vector<std::pair<std::string, V>> entries;

    V& insert_or_assign(std::string key, V value) {
        for (auto& e : entries) {
            if (e.first == key) {
                e.second = std::move(value);
                return e.second;
            }
        }
        return entries.emplace_back(std::move(key), std::move(value)).second;
    }
    const V* find(std::string_view key) const {
        for (const auto& e : entries) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }
    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    friend bool operator==(const OrderedMap&, const OrderedMap&) = default;
};

} // namespace quarvane::json

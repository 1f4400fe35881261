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

    // A record may hold a map of itself (a report's nested tags). The default constructor and the
    // destructor have bodies of their own so that each is instantiated only where it is used: clang
    // defines defaulted ones at once, even inside a type trait that std::pair of the still incomplete
    // record asks for. A declared destructor takes away the implicit moves, so they are spelled out.
    OrderedMap() {}
    OrderedMap(const OrderedMap&) = default;
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap&) = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;
    ~OrderedMap() {}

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
    // Written out rather than defaulted, for the same reason: clang checks a defaulted comparison when
    // the map is instantiated, while V may still be incomplete.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries == b.entries; }
};

} // namespace quarvane::json

#pragma once

#include "core/protos/bldg_proto.h"

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace quarvane {

// Zoned prototypes grouped for zone growth: by footprint, then zone, then transit lot (by value, so
// buildings with equal lots share one survey), then property tax.
class ProtoIndex {
public:
    struct LotKeyHash {
        std::size_t operator()(const TransitLotProtoRef& lot) const { return TransitLotProtoHash{}(*lot); }
    };
    struct LotKeyEqual {
        bool operator()(const TransitLotProtoRef& a, const TransitLotProtoRef& b) const { return *a == *b; }
    };
    // Property tax to the prototypes with that tax, in the order they were indexed.
    using LotGroup = std::map<std::uint64_t, std::vector<BldgProtoRef>>;
    using LotTable = std::unordered_map<TransitLotProtoRef, LotGroup, LotKeyHash, LotKeyEqual>;
    // One table per zone, indexed by ZoneType.
    using ZoneTables = std::array<LotTable, 3>;

    // Indexes the prototypes, given in id order.
    static ProtoIndex build(const std::vector<BldgProtoRef>& protos);

    // The table of one zone under one footprint, or nullptr when there is no group.
    const LotTable* lookup(Footprint footprint, ZoneType zone) const;

    // Every footprint in ascending order (width, then height) with its three tables.
    const std::map<Footprint, ZoneTables>& by_footprint() const { return by_footprint_; }

private:
    std::map<Footprint, ZoneTables> by_footprint_;
};

} // namespace quarvane

/*
 * Fills and queries the zoning index: build files each zoned prototype under its footprint, zone,
 * transit lot and property tax, and lookup returns one zone's table for a footprint.
 */
#include "core/protos/proto_index.h"

namespace quarvane {

ProtoIndex ProtoIndex::build(const std::vector<BldgProtoRef>& protos) {
    ProtoIndex index;
    for (const auto& proto : protos) {
        // The entry is made before the zone check, so footprints of unzoned prototypes also
        // appear, with empty tables.
        auto& tables = index.by_footprint_[proto->footprint()];
        if (!proto->zone) continue;
        auto& table = tables[static_cast<std::size_t>(*proto->zone)];
        table[proto->transit_proto][proto->econ_proto->property_tax].push_back(proto);
    }
    return index;
}

const ProtoIndex::LotTable* ProtoIndex::lookup(Footprint footprint, ZoneType zone) const {
    auto it = by_footprint_.find(footprint);
    if (it == by_footprint_.end()) return nullptr;
    const auto& table = it->second[static_cast<std::size_t>(zone)];
    return table.empty() ? nullptr : &table;
}

} // namespace quarvane

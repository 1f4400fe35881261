/*
 * Maps each utility to the file name of its conduit prototype and fetches that prototype from a
 * loaded set. An index outside the name table, or a prototype the set lacks, is a broken
 * invariant.
 */
#include "core/protos/conduit_proto.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

#include <array>

namespace quarvane {

std::string_view conduit_proto_name(UtilId util) {
    // Indexed by index_of(util), so the entries must stay in the order index_of gives the
    // utilities.
    static constexpr std::array<std::string_view, kUtilCount> kNames{
        "utility/water-pipe.x.bldg.json", "utility/sewer-pipe.x.bldg.json", "utility/power-wire.x.bldg.json"};
    const std::size_t i = index_of(util);
    if (i >= kNames.size()) broken_invariant(fmt::format("index out of range: utility {}", i));
    return kNames[i];
}

BldgProtoRef conduit_proto(UtilId util, const AllProtos& protos) {
    const std::string_view name = conduit_proto_name(util);
    BldgProtoRef proto = protos.find(name);
    if (!proto)
        broken_invariant(fmt::format("unexpected empty value: conduit prototype '{}' not loaded", name));
    return proto;
}

} // namespace quarvane

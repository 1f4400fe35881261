#pragma once

// What the front end asks about the game's prototypes: an index by name, a few figures, the info text
// of a build button and the name lists its build menus are made from. Everything here reads the
// shared, read-only prototype table and changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/string_list.h"
#include "core/base/util_id.h"
#include "core/protos/load_protos.h"

namespace quarvane::game_control {

// The prototype named exactly `name` (case-sensitive), or none.
std::optional<std::uint64_t> find_proto_index(const AllProtos& protos, std::string_view name);

// The index as the flat interface answers it: the prototype's id, or -1 after printing
// "Can't find proto \"<name>\"" and a line break on standard output.
std::int64_t proto_index_or_report(const AllProtos& protos, std::string_view name);

// The prototype at `index`; an index outside the table is a broken invariant (the front end only
// passes indices it looked up).
const BldgProto& proto_at(const AllProtos& protos, std::uint64_t index);

// "Tower, $1500 now, $20/mo": the friendly name, then the cost and the monthly expense where they are
// not 0.
std::string proto_info_text(const BldgProto& proto);

// The utility of a flat utility kind (0 water, 1 sewer, 2 power), or none for any other number.
std::optional<UtilId> util_from_kind(std::int64_t kind);

// The conduit prototype's name of a utility kind; a kind outside 0 to 2 is a broken invariant.
std::string_view conduit_proto_name_of_kind(std::int64_t kind);

// The build menus' lists. Each takes the prototypes that pass its test, sorted by an unsigned 64-bit
// key; prototypes with equal keys stay in index order.
enum class ProtoList : std::uint8_t {
    FireSafety,  // fire_safety present, key radius + intensity (32-bit, wrapping), listed when not 0
    Healthcare,  // the same with healthcare
    CrimeSafety, // the same with crime_safety
    Education,   // the same with education
    RoadMenu,    // tool menu RoadTransit(n), key n
    SubwayMenu,  // tool menu SubwayTransit(n), key n
};

// The key of an influence list: radius + intensity in 32 bits, wrapping, widened with its sign (so a
// negative sum sorts after every non-negative one); none when absent or 0.
std::optional<std::uint64_t> influence_key(const std::optional<AoeImpact>& impact);

StringList proto_name_list(const AllProtos& protos, ProtoList list);
// The prototypes providing a non-zero amount of the utility of `kind`, by that amount; a kind outside
// 0 to 2 is provided by nothing.
StringList proto_names_providing(const AllProtos& protos, std::int64_t kind);

} // namespace quarvane::game_control

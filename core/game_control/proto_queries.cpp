/*
 * Answers the front end's questions about the prototype table without changing it. It covers
 * lookups by name and by index, the button info text, and utility kinds. It also builds the build
 * menus' name lists. Every list goes through sorted_names: a key function picks which prototypes
 * are listed and in what order, and a stable sort keeps index order among equal keys.
 * influence_key, menu_key and the utility amounts supply those keys.
 */
#include "core/game_control/proto_queries.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/protos/conduit_proto.h"

namespace quarvane::game_control {

std::optional<std::uint64_t> find_proto_index(const AllProtos& protos, std::string_view name) {
    const auto it = protos.by_name.find(name);
    // A name mapped to an empty reference counts as not found.
    if (it == protos.by_name.end() || !it->second) return std::nullopt;
    return it->second->id;
}

std::int64_t proto_index_or_report(const AllProtos& protos, std::string_view name) {
    const auto index = find_proto_index(protos, name);
    // Ids are positions in the table, far below 2^63.
    if (index && *index <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*index);
    print_out("Can't find proto \"{}\"", name);
    // -1 is the not-found answer.
    return -1;
}

const BldgProto& proto_at(const AllProtos& protos, std::uint64_t index) {
    // An empty slot is treated like an index past the end.
    if (index >= protos.protos.size() || !protos.protos[index]) [[unlikely]]
        broken_invariant(fmt::format("index out of range: prototype {} of {}", index, protos.protos.size()));
    return *protos.protos[index];
}

std::string proto_info_text(const BldgProto& proto) {
    std::string text = proto.friendly_name;
    // For example, a prototype that costs nothing with an expense of 5 gives "Park, $5/mo".
    if (proto.cost_to_build != 0) text += fmt::format(", ${} now", proto.cost_to_build);
    if (proto.monthly_expense != 0) text += fmt::format(", ${}/mo", proto.monthly_expense);
    return text;
}

std::optional<UtilId> util_from_kind(std::int64_t kind) {
    // Any number outside 0 to kUtilCount - 1, e.g. 3 or -1, has no utility.
    if (kind < 0 || kind >= static_cast<std::int64_t>(kUtilCount)) return std::nullopt;
    return static_cast<UtilId>(kind);
}

std::string_view conduit_proto_name_of_kind(std::int64_t kind) {
    const auto util = util_from_kind(kind);
    if (!util) broken_invariant(fmt::format("index out of range: utility kind {}", kind));
    return conduit_proto_name(*util);
}

std::optional<std::uint64_t> influence_key(const std::optional<AoeImpact>& impact) {
    if (!impact) return std::nullopt;
    // The sum wraps in 32 bits: added as unsigned numbers, then read back as signed.
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(impact->radius) +
                                               static_cast<std::uint32_t>(impact->intensity));
    // A sum of 0 means no entry, e.g. radius 3 with intensity -3. A wrapped sum counts too:
    // 2147483647 + 1 becomes -2147483648.
    if (sum == 0) return std::nullopt;
    // Sign-extended, so -1 becomes 2^64 - 1 and sorts last.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(sum));
}

namespace {

// The names of the prototypes `key_of` gives a key, by key (unsigned), equal keys in index order.
template <class KeyOf>
StringList sorted_names(const AllProtos& protos, KeyOf&& key_of) {
    // Names are held by pointer until the final copy; they point into protos, which must outlive
    // this call.
    std::vector<std::pair<std::uint64_t, const std::string*>> keyed;
    for (const BldgProtoRef& proto : protos.protos) {
        // Empty slots in the table are skipped.
        if (!proto) continue;
        if (const std::optional<std::uint64_t> key = key_of(*proto)) keyed.emplace_back(*key, &proto->name);
    }
    // stable_sort keeps equal keys in table order, as sorted_names promises.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    StringList list;
    list.strings.reserve(keyed.size());
    for (const auto& entry : keyed)
        list.strings.push_back(*entry.second);
    return list;
}

// Lists only prototypes whose tool menu holds the Menu alternative, keyed by its place.
template <class Menu>
std::optional<std::uint64_t> menu_key(const BldgProto& proto) {
    if (const auto* menu = std::get_if<Menu>(&proto.tool_menu)) return menu->place;
    return std::nullopt;
}

} // namespace

StringList proto_name_list(const AllProtos& protos, ProtoList list) {
    switch (list) {
    case ProtoList::FireSafety:
        return sorted_names(protos, [](const BldgProto& p) { return influence_key(p.fire_safety); });
    case ProtoList::Healthcare:
        return sorted_names(protos, [](const BldgProto& p) { return influence_key(p.healthcare); });
    case ProtoList::CrimeSafety:
        return sorted_names(protos, [](const BldgProto& p) { return influence_key(p.crime_safety); });
    case ProtoList::Education:
        return sorted_names(protos, [](const BldgProto& p) { return influence_key(p.education); });
    case ProtoList::RoadMenu:
        return sorted_names(protos, menu_key<tool_menu::RoadTransit>);
    case ProtoList::SubwayMenu:
        return sorted_names(protos, menu_key<tool_menu::SubwayTransit>);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

StringList proto_names_providing(const AllProtos& protos, std::int64_t kind) {
    const std::optional<UtilId> util = util_from_kind(kind);
    // An unknown kind yields an empty list, not a broken invariant.
    if (!util) return {};
    return sorted_names(protos, [&](const BldgProto& p) -> std::optional<std::uint64_t> {
        const auto it = p.util.util_provide.find(*util);
        // Providers of amount 0 are left out, like prototypes without the utility.
        if (it == p.util.util_provide.end() || it->second == 0) return std::nullopt;
        return it->second;
    });
}

} // namespace quarvane::game_control

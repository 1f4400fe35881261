// Prototype lookups, info texts and the build menus' name lists on small hand-made tables.
#include "core/game_control/proto_queries.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"

namespace quarvane::game_control {
namespace {

// One row of a test table: the fields the queries read.
struct Spec {
    // Every field except the name has a default, so rows built with braces can give just a name.
    std::string name;
    std::optional<AoeImpact> fire = std::nullopt;
    std::optional<AoeImpact> health = std::nullopt;
    ToolMenu menu = tool_menu::None{};
    std::map<UtilId, std::uint64_t> provide = {};
    std::map<UtilId, std::uint64_t> consume = {};
};

// Each proto's id is its position in the table, and its name doubles as its friendly name. Each
// proto is put both in the list and in by_name, so lookups by index and by name find the same
// object.
AllProtos table(const std::vector<Spec>& specs) {
    AllProtos all;
    for (const Spec& s : specs) {
        auto p = std::make_shared<BldgProto>();
        p->id = all.protos.size();
        p->name = s.name;
        p->friendly_name = s.name;
        p->fire_safety = s.fire;
        p->healthcare = s.health;
        p->tool_menu = s.menu;
        for (const auto& [u, amount] : s.provide)
            p->util.util_provide[u] = amount;
        for (const auto& [u, amount] : s.consume)
            p->util.util_consume[u] = amount;
        all.by_name.emplace(p->name, p);
        all.protos.push_back(std::move(p));
    }
    return all;
}

// The first field is fixed at 1; only radius and intensity change in these tests.
AoeImpact impact(std::int32_t radius, std::int32_t intensity) {
    return AoeImpact{1, radius, intensity};
}

// Names match exactly: a different case, a trailing space or an empty name all give -1.
TEST(ProtoIndex, ExactCaseSensitiveNames) {
    const AllProtos all =
        table({{"nothing.bldg.json"}, {"utility/water-pipe.x.bldg.json"}, {"Park.bldg.json"}});
    const struct {
        const char* name;
        std::int64_t index;
    } cases[] = {
        {"utility/water-pipe.x.bldg.json", 1},
        {"Park.bldg.json", 2},
        {"nothing.bldg.json", 0},
        {"utility/Water-pipe.x.bldg.json", -1},
        {"UTILITY/WATER-PIPE.X.BLDG.JSON", -1},
        {"park.bldg.json", -1},
        {"utility/water-pipe.x.bldg.json ", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(proto_index_or_report(all, c.name), c.index) << c.name;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // A miss prints the quoted name on stdout; a hit prints nothing.
        if (c.index < 0)
            EXPECT_EQ(out, "Can't find proto \"" + std::string(c.name) + "\"\n");
        else
            EXPECT_EQ(out, "");
    }
}

TEST(ProtoIndex, IndexOutsideTableStops) {
    const AllProtos all = table({{"a"}, {"b"}});
    EXPECT_EQ(proto_at(all, 1).name, "b");
    // An index at or past the table's size throws instead of reading out of range.
    EXPECT_THROW(proto_at(all, 2), BrokenInvariant);
    EXPECT_THROW(proto_at(all, UINT64_MAX), BrokenInvariant);
}

// A zero cost or expense is left out of the text, and the largest 64-bit cost is printed in full
// decimal.
TEST(ProtoInfo, TextShowsCostAndExpenseWhenNotZero) {
    const struct {
        std::uint64_t cost, expense;
        const char* text;
    } cases[] = {
        {1500, 20, "Tower, $1500 now, $20/mo"},
        {0, 0, "Tower"},
        {1500, 0, "Tower, $1500 now"},
        {0, 20, "Tower, $20/mo"},
        {UINT64_MAX, 1000000, "Tower, $18446744073709551615 now, $1000000/mo"},
    };
    for (const auto& c : cases) {
        BldgProto p;
        p.friendly_name = "Tower";
        p.cost_to_build = c.cost;
        p.monthly_expense = c.expense;
        EXPECT_EQ(proto_info_text(p), c.text);
    }
}

TEST(ConduitNames, ByUtilityKind) {
    EXPECT_EQ(conduit_proto_name_of_kind(0), "utility/water-pipe.x.bldg.json");
    EXPECT_EQ(conduit_proto_name_of_kind(1), "utility/sewer-pipe.x.bldg.json");
    EXPECT_EQ(conduit_proto_name_of_kind(2), "utility/power-wire.x.bldg.json");
    // Only kinds 0 to 2 have a conduit; any other kind, negative included, throws.
    EXPECT_THROW(conduit_proto_name_of_kind(3), BrokenInvariant);
    EXPECT_THROW(conduit_proto_name_of_kind(-1), BrokenInvariant);
}

// The key is radius plus intensity added in 32 bits, where overflow wraps. The result is
// sign-extended to 64 bits and read as unsigned, and a sum of 0 gives no key. For example,
// INT32_MAX + 1 wraps to INT32_MIN and becomes 0xFFFFFFFF80000000, -1 becomes UINT64_MAX, and
// INT32_MAX + INT32_MAX wraps to -2, which becomes UINT64_MAX - 1.
TEST(InfluenceKey, SignedSumWrapsAndWidens) {
    const struct {
        std::optional<AoeImpact> impact;
        std::optional<std::uint64_t> key;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {impact(0, 0), std::nullopt},
        {impact(2, -2), std::nullopt},
        {impact(5, 3), 8},
        {impact(0, -1), UINT64_MAX},
        {impact(INT32_MAX, 1), static_cast<std::uint64_t>(std::int64_t{INT32_MIN})},
        {impact(INT32_MIN, -1), static_cast<std::uint64_t>(INT32_MAX)},
        {impact(INT32_MIN, INT32_MIN), std::nullopt}, // wraps to 0
        {impact(INT32_MAX, INT32_MAX), UINT64_MAX - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(influence_key(c.impact), c.key);
}

std::vector<std::string> names(const StringList& list) {
    return list.strings;
}

// Lists run by unsigned key from small to large, and equal keys keep table order, so any negative
// sum sorts last. "wrapped" (0xFFFFFFFF80000000) comes before "negative" (UINT64_MAX), and "small"
// comes before "small twin", both with key 8.
TEST(NameLists, InfluenceListsSortByUnsignedKeyStably) {
    const AllProtos all = table({
        {"park"},                               // no impact
        {"negative", impact(0, -1)},            // key -1: last
        {"big", impact(4, 10)},                 // 14
        {"small", impact(5, 3)},                // 8
        {"idle", impact(0, 0)},                 // 0: not listed
        {"balanced", impact(2, -2)},            // 0: not listed
        {"small twin", impact(3, 5)},           // 8, after "small"
        {"wrapped", impact(INT32_MAX, 1)},      // INT32_MIN widened: before -1
        {"clinic", std::nullopt, impact(1, 1)}, // only healthcare
    });
    EXPECT_EQ(names(proto_name_list(all, ProtoList::FireSafety)),
              (std::vector<std::string>{"small", "small twin", "big", "wrapped", "negative"}));
    // Fire safety and healthcare are separate lists; "clinic" has only a healthcare impact. No row
    // sets crime or education, so those lists are empty.
    EXPECT_EQ(names(proto_name_list(all, ProtoList::Healthcare)), (std::vector<std::string>{"clinic"}));
    EXPECT_TRUE(proto_name_list(all, ProtoList::CrimeSafety).strings.empty());
    EXPECT_TRUE(proto_name_list(all, ProtoList::Education).strings.empty());
}

// Menu lists run by the menu place number, with ties kept in table order, so "road c" comes before
// "road d", both at 3. UINT64_MAX sorts last, and a proto with no menu appears in neither list.
TEST(NameLists, MenuListsKeepIndexOrderForEqualPlaces) {
    using tool_menu::RoadTransit;
    using tool_menu::SubwayTransit;
    const AllProtos all = table({
        {"road c", std::nullopt, std::nullopt, RoadTransit{3}},
        {"station", std::nullopt, std::nullopt, SubwayTransit{1}},
        {"road a", std::nullopt, std::nullopt, RoadTransit{0}},
        {"road d", std::nullopt, std::nullopt, RoadTransit{3}},
        {"rail", std::nullopt, std::nullopt, SubwayTransit{0}},
        {"road far", std::nullopt, std::nullopt, RoadTransit{UINT64_MAX}},
        {"house"},
    });
    // Road and subway entries are kept apart even though their place numbers overlap.
    EXPECT_EQ(names(proto_name_list(all, ProtoList::RoadMenu)),
              (std::vector<std::string>{"road a", "road c", "road d", "road far"}));
    EXPECT_EQ(names(proto_name_list(all, ProtoList::SubwayMenu)),
              (std::vector<std::string>{"rail", "station"}));
}

// A proto is listed only for a utility it provides in a nonzero amount: "plant" with 0 water and
// "consumer" are left out of the water and power lists.
TEST(NameLists, ProvidingListsTakeNonZeroAmountsOfThatUtility) {
    const AllProtos all = table({
        {"tower", {}, {}, {}, {{UtilId::Water, 500}}},
        {"plant", {}, {}, {}, {{UtilId::Power, 900}, {UtilId::Water, 0}}},
        {"consumer", {}, {}, {}, {}, {{UtilId::Power, 50}}},
        {"small plant", {}, {}, {}, {{UtilId::Power, 100}}},
        {"big tower", {}, {}, {}, {{UtilId::Water, UINT64_MAX}}},
    });
    const struct {
        std::int64_t kind;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"tower", "big tower"}}, {1, {}}, {2, {"small plant", "plant"}}, {3, {}}, {-1, {}},
    };
    // Kinds 0 and 2 list providers by amount from small to large, so "small plant" (100) comes
    // before "plant" (900). Kind 1 has no provider here, and out-of-range kinds 3 and -1 give
    // empty lists instead of throwing.
    for (const auto& c : cases)
        EXPECT_EQ(names(proto_names_providing(all, c.kind)), c.names) << c.kind;
}

} // namespace
} // namespace quarvane::game_control

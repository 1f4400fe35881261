/*
 * Tests load_protos, which reads markets.json, walks a directory tree for .bldg.json definitions,
 * converts each to a prototype with sequential ids, fills a name table and a ProtoIndex, and
 * prints one "N errors:" report to stdout for the files it could not read or convert. Manifest
 * problems, including a building that names a market the manifest lacks or gives it an invalid
 * entry, stop loading with a BrokenInvariant instead. Other cases cover walk_proto_dir on its own,
 * lookups through AllProtos::find, and the decoding rules of load_markets_json. Report lines are
 * captured from stdout and sorted before comparison.
 */
#include "core/base/broken_invariant.h"
#include "core/protos/load_protos.h"
#include "tests/base/hostile_files.h"
#include "tests/common/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quarvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Root of the fixture trees that several tests load.
const std::string kFixtures = QUARVANE_FIXTURES_DIR;

// A set makes comparisons independent of load order and ids.
std::set<std::string> names_of(const AllProtos& all) {
    std::set<std::string> names;
    for (const auto& p : all.protos)
        names.insert(p->name);
    return names;
}

// Splits captured output into its lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, and a trailing newline does not add an empty last line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A minimal valid definition: a 1x1 footprint with one all-open walk layer and no transfers. Tests
// insert extra fields right after its opening brace.
constexpr std::string_view kTinyDef =
    R"({"footprint": [1, 1], "transit": {"thru": [{"modes": ["GroundWalk"], "connectivity": [" 1 ", "1 1", " 1 "], "speed_mul": 1}], "transfers": []}})";

TEST(LoadProtos, WalksTheTreeSkipsPiecesAndReportsBadFiles) {
    const std::string dir = kFixtures + "/walk";
    testing::internal::CaptureStdout();
    // With false the full set loads; MainMenuKeepsDecorationsCursorAndSquare shows true keeping
    // fewer.
    const auto all = load_protos(dir, false);
    const auto out = lines_of(testing::internal::GetCapturedStdout());

    // Names are relative to the walked root. "dir.bldg.json/inner.bldg.json" shows that a
    // directory named like a definition is walked, not loaded.
    EXPECT_EQ(names_of(all),
              (std::set<std::string>{"road.x.bldg.json", "a.T.bldg.json", "subway/stations/x.bldg.json",
                                     "dir.bldg.json/inner.bldg.json"}));
    for (std::size_t i = 0; i < all.protos.size(); ++i) {
        // An id equals the prototype's position in protos, and find returns that same pointer.
        EXPECT_EQ(all.protos[i]->id, i);
        EXPECT_EQ(all.find(all.protos[i]->name), all.protos[i]);
    }
    EXPECT_EQ(all.by_name.size(), all.protos.size());
    EXPECT_EQ(all.find("road.t.bldg.json"), nullptr);
    // full_bldg_path is the file path with its ".json" suffix removed, for example
    // "subway/stations/x.bldg.json" becomes dir + "/subway/stations/x.bldg".
    EXPECT_EQ(all.find("subway/stations/x.bldg.json")->full_bldg_path, dir + "/subway/stations/x.bldg");

    // One header line plus one line for each of the four bad files.
    ASSERT_EQ(out.size(), 5u) << testing::PrintToString(out);
    EXPECT_EQ(out[0], "4 errors:");
    std::vector<std::string> errors(out.begin() + 1, out.end());
    // Sorting removes any dependence on the order in which the walk reaches the bad files.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors[0],
              "\t'" + dir +
                  "/badgrid.bldg.json' - Can't parse file: 'the connectivity grid of thru layer 0 has 3 "
                  "rows, expected 5 for footprint [2, 2]'");
    // The JSON parser's wording is not pinned; only the prefix and the position text are checked.
    EXPECT_TRUE(errors[1].starts_with("\t'" + dir + "/broken.bldg.json' - Can't parse file: '")) << errors[1];
    EXPECT_NE(errors[1].find(" at line 1 column "), std::string::npos) << errors[1];
    EXPECT_EQ(errors[2],
              "\t'" + dir + "/oblong.bldg.json' - Can't parse file: 'footprint [2, 1] is not square'");
    EXPECT_EQ(errors[3],
              "\t'" + dir +
                  "/strong.bldg.json' - Can't parse file: 'pollution strength 4294967296 is beyond "
                  "2147483647'");

    // The index holds the one zoned prototype under its footprint.
    const auto* res = all.index.lookup({1, 1}, ZoneType::Residential);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->size(), 1u);
    // The walk fixture's manifest has two markets.
    EXPECT_EQ(all.market_names.len(), 2u);
    EXPECT_EQ(all.find("a.T.bldg.json")->econ_proto->property_tax, 3u);
}

// The header stays "errors" even for a count of one. A dangling symlink gives the system's read
// error, and the lone 0xE9 byte fails UTF-8 decoding; neither stops good.bldg.json from loading.
TEST(LoadProtos, UnreadableFilesAreCountedWithoutSingular) {
    TempDir tmp;
    tmp.write("markets.json", "{}");
    tmp.write("good.bldg.json", kTinyDef);
    tmp.write("latin1.bldg.json", "{\"friendly-name\": \"caf\xe9\"}");
    fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling.bldg.json");
    testing::internal::CaptureStdout();
    const auto all = load_protos(tmp.path().string(), false);
    auto out = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "2 errors:");
    std::sort(out.begin() + 1, out.end());
    const std::string base = "\t'" + tmp.path().string();
    EXPECT_EQ(out[1], base + "/dangling.bldg.json' - Can't read file: 'No such file or directory'");
    EXPECT_EQ(out[2], base + "/latin1.bldg.json' - Can't read file: 'stream did not contain valid UTF-8'");
    EXPECT_EQ(names_of(all), (std::set<std::string>{"good.bldg.json"}));

    // With the symlink gone only the Latin-1 file fails, and the header reads "1 errors:".
    fs::remove(tmp.path() / "dangling.bldg.json");
    testing::internal::CaptureStdout();
    load_protos(tmp.path().string(), false);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStdout()).front(), "1 errors:");
}

// A conversion fault found after a successful parse is counted in the same report as read errors.
// Here 4e18 exceeds UINT64_MAX / 5, about 3.69e18, so the abandonment time would overflow.
TEST(LoadProtos, ConversionErrorsJoinTheOneReport) {
    TempDir tmp;
    tmp.write("markets.json", "{}");
    tmp.write("good.bldg.json", kTinyDef);
    tmp.write("latin1.bldg.json", "{\"friendly-name\": \"caf\xe9\"}");
    std::string slow(kTinyDef);
    // Position 1 is just past the opening brace, so the field becomes the first key of the object.
    slow.insert(1, "\"construct-time\": 4000000000000000000, ");
    tmp.write("slow.bldg.json", slow);
    testing::internal::CaptureStdout();
    const auto all = load_protos(tmp.path().string(), false);
    auto out = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 3u) << testing::PrintToString(out);
    EXPECT_EQ(out[0], "2 errors:");
    std::sort(out.begin() + 1, out.end());
    const std::string base = "\t'" + tmp.path().string();
    EXPECT_EQ(out[1], base + "/latin1.bldg.json' - Can't read file: 'stream did not contain valid UTF-8'");
    EXPECT_EQ(out[2], base +
                          "/slow.bldg.json' - Can't parse file: 'construct-time 4000000000000000000 is too "
                          "large: its abandonment time overflows'");
    EXPECT_EQ(names_of(all), (std::set<std::string>{"good.bldg.json"}));
}

// Entries named like definitions that are not plain readable files each give their file's line and
// loading goes on (the named pipe without a writer returns at once; /dev/zero is not read).
TEST(LoadProtos, EntriesThatAreNotPlainFilesAreEachOneLine) {
    using test_support::Hostile;
    TempDir tmp;
    tmp.write("markets.json", "{}");
    tmp.write("good.bldg.json", kTinyDef);
    std::vector<std::string> expected;
    for (const Hostile kind : test_support::all_hostile_kinds()) {
        if (kind == Hostile::Directory) continue; // a directory is walked, whatever its name
        const std::string name = std::to_string(static_cast<int>(kind)) + ".bldg.json";
        // Each kind is created with the definition size limit, and its expected line comes from
        // the same helper with the same limit.
        ASSERT_TRUE(test_support::make_hostile(tmp.path() / name, kind, kMaxDefinitionFileBytes))
            << test_support::hostile_name(kind);
        expected.push_back("\t'" + (tmp.path() / name).string() + "' - Can't read file: '" +
                           test_support::hostile_message(kind, kMaxDefinitionFileBytes) + "'");
    }
    testing::internal::CaptureStdout();
    const auto all = load_protos(tmp.path().string(), false);
    auto out = lines_of(testing::internal::GetCapturedStdout());
    // The extra line is the "N errors:" header.
    ASSERT_EQ(out.size(), expected.size() + 1) << testing::PrintToString(out);
    EXPECT_EQ(out[0], std::to_string(expected.size()) + " errors:");
    out.erase(out.begin());
    std::sort(out.begin(), out.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(names_of(all), (std::set<std::string>{"good.bldg.json"}));
}

// A manifest that is not a plain readable file stops loading with its one line.
TEST(LoadProtos, ManifestThatIsNotAPlainFileStopsLoadingWithItsLine) {
    using test_support::Hostile;
    // Each kind gets a fresh directory so that only its manifest differs.
    for (const Hostile kind : test_support::all_hostile_kinds()) {
        SCOPED_TRACE(test_support::hostile_name(kind));
        TempDir tmp;
        tmp.write("good.bldg.json", kTinyDef);
        const fs::path manifest = tmp.path() / "markets.json";
        ASSERT_TRUE(test_support::make_hostile(manifest, kind, kMaxDefinitionFileBytes));
        testing::internal::CaptureStdout();
        try {
            load_protos(tmp.path().string(), false);
            ADD_FAILURE() << "loaded";
        } catch (const BrokenInvariant& e) {
            EXPECT_EQ(e.message(), "Can't load market manifest '" + manifest.string() +
                                       "': " + test_support::hostile_message(kind, kMaxDefinitionFileBytes));
        }
        // Ends the capture started above on both the thrown and the returned path, so the next
        // iteration can start its own.
        testing::internal::GetCapturedStdout();
    }
}

// Called directly with an empty relative prefix. The listing failure becomes one stored error with
// no leading tab; load_protos adds the tab when it prints.
TEST(LoadProtos, DirectoryThatCannotBeListedIsOneError) {
    WalkContext context;
    walk_proto_dir(kFixtures + "/no-such-dir", "", context);
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0],
              "'" + kFixtures + "/no-such-dir' - Can't list directory: 'No such file or directory'");
    EXPECT_TRUE(context.defs.empty());
}

TEST(LoadProtos, EmptyDirectoryGivesAnEmptySetSilently) {
    testing::internal::CaptureStdout();
    const auto all = load_protos(kFixtures + "/empty", false);
    // An empty tree prints nothing, not even a "0 errors:" header.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(all.protos.empty());
    EXPECT_TRUE(all.by_name.empty());
    EXPECT_TRUE(all.index.by_footprint().empty());
    // The empty fixture still provides a two-market manifest.
    EXPECT_EQ(all.market_names.len(), 2u);
}

TEST(LoadProtos, MainMenuKeepsDecorationsCursorAndSquare) {
    // With true only three prototypes are kept, and their ids are renumbered without gaps; the
    // same tree with false loads five.
    const auto all = load_protos(kFixtures + "/menu", true);
    EXPECT_EQ(names_of(all),
              (std::set<std::string>{"square.bldg.json", "cursor.bldg.json", "deco.bldg.json"}));
    for (std::size_t i = 0; i < all.protos.size(); ++i)
        EXPECT_EQ(all.protos[i]->id, i);
    EXPECT_EQ(load_protos(kFixtures + "/menu", false).protos.size(), 5u);
}

// Each manifest problem must throw one message with no newline that contains every listed
// fragment.
TEST(LoadProtos, ManifestProblemsStopLoadingWithOneClearMessage) {
    struct Case {
        std::string dir;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"markets-missing", {"markets-missing/markets.json", "No such file or directory"}},
        {"markets-malformed", {"markets-malformed/markets.json", "missing field `is_freight`", "line 1"}},
        {"markets-unknown", {"Building 'beer.bldg.json' demands market 'beer' which is not in manifest."}},
        {"markets-mincap", {"invalid supplying entry in 'greedy.bldg.json'"}},
    };
    for (const auto& c : cases) {
        try {
            load_protos(kFixtures + "/" + c.dir, false);
            ADD_FAILURE() << c.dir << " loaded";
        } catch (const BrokenInvariant& e) {
            const std::string message = e.message();
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            for (const auto& part : c.parts)
                EXPECT_NE(message.find(part), std::string::npos) << message;
        }
    }
}

// Enough prototypes that the name table grows several times while they are filed, with names that
// differ only in one byte or in their length.
AllProtos protos_named(const std::vector<std::string>& names) {
    // Fills protos and by_name the same way a load would, giving each prototype its position as
    // id.
    AllProtos all;
    for (const std::string& name : names) {
        auto proto = std::make_shared<BldgProto>();
        proto->id = all.protos.size();
        proto->name = name;
        all.by_name.emplace(name, proto);
        all.protos.push_back(std::move(proto));
    }
    return all;
}

TEST(AllProtosFind, FindsEveryFiledNameAndNoNeighbourOfOne) {
    // The explicit length 10 keeps the bytes after the embedded NUL in the name.
    std::vector<std::string> names{"a.bldg.json", "industrial/mill.bldg.json",
                                   std::string("nul\0inside", 10)};
    for (int i = 0; i < 300; ++i)
        names.push_back(fmt::format("zone/house-{:03}.bldg.json", i));
    const AllProtos all = protos_named(names);
    for (const auto& proto : all.protos)
        EXPECT_EQ(all.find(proto->name), proto) << proto->name;

    // A name read out of a larger frame: the lookup must stop at the view's end.
    const std::string frame = "[\"industrial/mill.bldg.json\",{\"x\":1}]";
    // Offset 2 skips the leading bracket and quote, and 25 is exactly the length of
    // "industrial/mill.bldg.json".
    EXPECT_EQ(all.find(std::string_view(frame).substr(2, 25)), all.protos[1]);

    // Near misses of filed names: truncation, a trailing space, a changed case, a cut at or after
    // the NUL, an index past 299, and missing or extra zero padding.
    const std::vector<std::string_view> absent{
        "",
        "a.bldg.jso",
        "a.bldg.json ",
        "b.bldg.json",
        "industrial/mill.bldg.jsoN",
        "industrial/mill",
        "nul",
        std::string_view("nul\0insidE", 10),
        "zone/house-300.bldg.json",
        "zone/house-1.bldg.json",
        "zone/house-0010.bldg.json",
    };
    for (std::string_view name : absent)
        EXPECT_EQ(all.find(name), nullptr) << testing::PrintToString(std::string(name));
}

TEST(MarketNames, ParsesObjectAndArrayFormsAndNumbersEveryMarket) {
    const auto names = load_markets_json(kFixtures + "/walk");
    ASSERT_EQ(names.len(), 2u);
    const auto food = names.index_of("food"), jobs = names.index_of("jobs");
    ASSERT_TRUE(food && jobs);
    EXPECT_NE(*food, *jobs);
    // The fixture writes one market in object form and the other in array form; both decode to the
    // same MarketConfig shape.
    EXPECT_EQ(names.config(*food), (MarketConfig{3, {10, 20, 30}, true}));
    EXPECT_EQ(names.config(*jobs), (MarketConfig{2, {1, 2, 3}, false}));
    EXPECT_EQ(names.name(*food), "food");
    EXPECT_FALSE(names.index_of("beer"));
    // Index 2 is past the two markets and throws instead of reading out of range.
    EXPECT_THROW(names.value(2), BrokenInvariant);
}

TEST(MarketNames, DecodingRules) {
    struct Case {
        std::string text;
        std::optional<std::string> error_part;
    };
    // An unknown field is ignored, a repeated market key is accepted, and a repeated field is
    // refused. A value of 256 is out of range, colors need exactly three entries, the array form
    // needs all three elements, is_freight must be a bool, the top level must be an object, and
    // nothing may follow it.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"a": {"value": 1, "color": [1, 2, 3], "is_freight": true, "extra": [1]}})", std::nullopt},
        {R"({"a": [1, [1, 2, 3], true], "a": [2, [1, 2, 3], false]})", std::nullopt},
        {R"({"a": {"value": 1, "value": 1, "color": [1, 2, 3], "is_freight": true}})",
         "duplicate field `value`"},
        {R"({"a": {"value": 256, "color": [1, 2, 3], "is_freight": true}})", "256"},
        {R"({"a": {"value": 1, "color": [1, 2], "is_freight": true}})", "invalid length 2"},
        {R"({"a": [1, [1, 2, 3]]})", "invalid length 2"},
        {R"({"a": {"value": 1, "color": [1, 2, 3], "is_freight": 1}})", "invalid type"},
        {R"([])", "invalid type"},
        {R"({"a": 5})", "invalid type"},
        {R"({} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        tmp.write("markets.json", c.text);
        try {
            const auto names = load_markets_json(tmp.path());
            EXPECT_FALSE(c.error_part) << c.text;
            if (c.text.find("\"a\"") != std::string::npos) {
                ASSERT_EQ(names.len(), 1u) << c.text;
                // Only the repeated-key case contains "[2,", and it shows that the later entry
                // wins.
                if (c.text.find("[2,") != std::string::npos) {
                    EXPECT_EQ(names.value(0), 2);
                }
            }
        } catch (const BrokenInvariant& e) {
            ASSERT_TRUE(c.error_part) << c.text << ": " << e.message();
            EXPECT_NE(e.message().find(*c.error_part), std::string::npos) << e.message();
            // Every decoding error also names the manifest file.
            EXPECT_NE(e.message().find("markets.json"), std::string::npos) << e.message();
        }
    }
}

} // namespace
} // namespace quarvane

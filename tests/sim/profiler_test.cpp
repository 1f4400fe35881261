/*
 * Tests the profiler. ProfilerState times nested begin/end pairs on a fake clock into a tree of
 * TagNodes keyed by tag path. build_tag_report turns such a tree into counts, seconds and
 * percentages of parent and root, and tag_report_json prints that report. select_profiler chooses
 * between profiling and not from an environment value string, and finish writes the report once,
 * to a file name that is not yet taken.
 */
#include "core/sim/profiler.h"

#include "tests/common/temp_dir.h"
#include "tests/sim/fake_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarvane::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeTime;
using ::testing::HasSubstr;

// Looks up a named child and records a non-fatal failure naming it when the child is absent.
const TagNode& child(const TagNode& n, std::string_view name) {
    auto it = n.children.find(name);
    EXPECT_NE(it, n.children.end()) << name;
    return *it->second;
}

// Three timed samples of 1, 4 and 2 ms give count 3, total 7 ms, min 1 ms and max 4 ms. The fourth
// sample under another parent stays apart.
TEST(Profiler, CountsTimesAndNestsByTagPath) {
    FakeTime t;
    ProfilerState p("unused.json", t);
    for (auto d : {1ms, 4ms, 2ms}) {
        p.begin("control message");
        p.begin("Subscribe");
        t.advance(d);
        p.end();
        p.end();
    }
    p.begin("idle");
    p.begin("Subscribe"); // same name, other parent: a separate node
    t.advance(3ms);
    p.end();
    p.end();

    const TagNode& root = p.root();
    // Children keep the order in which they were first opened.
    EXPECT_THAT(root.child_order, ElementsAre("control message", "idle"));
    const TagNode& sub = child(child(root, "control message"), "Subscribe");
    EXPECT_EQ(sub.count, 3u);
    EXPECT_EQ(sub.total, 7ms);
    EXPECT_EQ(sub.min, 1ms);
    EXPECT_EQ(sub.max, 4ms);
    EXPECT_EQ(child(child(root, "idle"), "Subscribe").total, 3ms);
}

// The root totals 4 s. Tag a totals 2 s over two samples, so it averages 1 s and takes 50% of its
// parent. Its child x holds 1 s, which is 50% of a and 25% of the root. Tag b is listed first
// because it is first in child_order, not because of sorting.
TEST(Profiler, ReportGivesPercentagesAgainstParentAndRoot) {
    TagNode root;
    root.child_order = {"b", "a"}; // first-opened order, not sorted
    root.children["b"] = std::make_unique<TagNode>();
    root.children["a"] = std::make_unique<TagNode>();
    root.children["b"]->record(1s);
    root.children["a"]->record(500ms);
    root.children["a"]->record(1500ms);
    auto& inner = *root.children["a"];
    inner.child_order = {"x"};
    inner.children["x"] = std::make_unique<TagNode>();
    inner.children["x"]->record(1s);
    root.record(4s);

    // With both optional arguments empty, the top-level report carries no percentages.
    const TagReport r = build_tag_report(root, std::nullopt, std::nullopt);
    EXPECT_FALSE(r.percent_seconds_of_outer);
    EXPECT_FALSE(r.percent_seconds_of_root);
    ASSERT_EQ(r.tags.size(), 2u);
    EXPECT_EQ(r.tags.entries[0].first, "b");
    const TagReport& a = r.tags.entries[1].second;
    EXPECT_EQ(a.total_count, 2u);
    EXPECT_DOUBLE_EQ(a.average_seconds, 1.0);
    EXPECT_DOUBLE_EQ(a.min_seconds, 0.5);
    EXPECT_DOUBLE_EQ(a.max_seconds, 1.5);
    EXPECT_DOUBLE_EQ(*a.percent_seconds_of_outer, 50.0);
    const TagReport& x = a.tags.entries[0].second;
    EXPECT_DOUBLE_EQ(*x.percent_seconds_of_outer, 50.0);
    EXPECT_DOUBLE_EQ(*x.percent_seconds_of_root, 25.0);
}

// A parent total of zero would make each child's share 0/0. The report gives null in place of a
// number, and the root itself has no percent keys at all.
TEST(Profiler, ZeroParentTotalGivesNullPercentages) {
    TagNode root;
    root.record(0s);
    root.child_order = {"would gen burst, but no froms"};
    root.children[root.child_order[0]] = std::make_unique<TagNode>();
    root.children[root.child_order[0]]->record(0s);
    EXPECT_EQ(tag_report_json(build_tag_report(root, std::nullopt, std::nullopt)).value(),
              "{\n"
              "  \"total_seconds\": 0.0,\n"
              "  \"total_count\": 1,\n"
              "  \"average_seconds\": 0.0,\n"
              "  \"min_seconds\": 0.0,\n"
              "  \"max_seconds\": 0.0,\n"
              "  \"tags\": {\n"
              "    \"would gen burst, but no froms\": {\n"
              "      \"total_seconds\": 0.0,\n"
              "      \"total_count\": 1,\n"
              "      \"average_seconds\": 0.0,\n"
              "      \"min_seconds\": 0.0,\n"
              "      \"max_seconds\": 0.0,\n"
              "      \"percent_seconds_of_outer\": null,\n"
              "      \"percent_seconds_of_root\": null\n"
              "    }\n"
              "  }\n"
              "}");
}

// A seconds value prints in its shortest form but always reads as a float. Three seconds gets ".0"
// appended, and 100 ns takes exponent form.
TEST(Profiler, FloatsAreShortestAndAlwaysLookLikeFloats) {
    struct Case {
        Duration d;
        const char* text;
    };
    for (const Case c :
         {Case{3s, "3.0"}, Case{250ms, "0.25"}, Case{100ns, "1e-7"}, Case{1234567ns, "0.001234567"}}) {
        TagNode n;
        n.record(c.d);
        const std::string json = tag_report_json(build_tag_report(n, std::nullopt, std::nullopt)).value();
        EXPECT_THAT(json, HasSubstr(std::string("\"total_seconds\": ") + c.text + ",")) << json;
    }
}

// An unset value and "0" turn profiling off silently, and only "1" turns it on. Every other listed
// value turns it off with a single line of complaint on stderr that quotes the value.
TEST(Profiler, SelectionFollowsTheEnvironmentValue) {
    FakeTime t;
    const test::TempDir tmp;
    const auto dir = tmp.path();
    struct Case {
        const char* value;
        bool profiling;
        bool complains;
    };
    for (const Case c : {Case{nullptr, false, false}, Case{"0", false, false}, Case{"\xff\xfe", false, false},
                         Case{"1", true, false}, Case{"2", false, true}, Case{"", false, true},
                         Case{" 1", false, true}, Case{"01", false, true}, Case{"true", false, true}}) {
        ::testing::internal::CaptureStderr();
        auto p = select_profiler(c.value, dir, t, 1700000000);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const auto* state = dynamic_cast<ProfilerState*>(p.get());
        EXPECT_EQ(state != nullptr, c.profiling) << (c.value ? c.value : "(unset)");
        if (state) {
            // The number handed to select_profiler becomes part of the report file name.
            EXPECT_EQ(state->report_path(), dir / "profiling_report_1700000000.json");
        }
        if (c.complains) {
            EXPECT_THAT(err, HasSubstr(std::string("Invalid value for 'QUARVANE_PROFILE': '") + c.value +
                                       "' (should be '0' or '1'"));
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Three selections with the same number get the bare name, then the _1 and _2 suffixes, so no
// report replaces another.
TEST(Profiler, ReportsNamedInTheSameSecondNeverOverwriteEachOther) {
    FakeTime t;
    const test::TempDir tmp;
    const auto dir = tmp.path();
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 3; ++i) {
        auto p = select_profiler("1", dir, t, 1600000001);
        paths.push_back(dynamic_cast<ProfilerState&>(*p).report_path());
    }
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{dir / "profiling_report_1600000001.json",
                                                         dir / "profiling_report_1600000001_1.json",
                                                         dir / "profiling_report_1600000001_2.json"}));
    // A name already taken on disk (by another process) is not written over either.
    std::ofstream(dir / "profiling_report_7.json") << "kept";
    ProfilerState other(dir / "profiling_report_7.json", t);
    ::testing::internal::CaptureStdout();
    other.finish();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Profiling report written to '" + (dir / "profiling_report_7_1.json").string() + "'\n");
    std::ifstream kept(dir / "profiling_report_7.json");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(std::filesystem::exists(dir / "profiling_report_7_1.json"));
}

// Two calls to finish print and write only once. The root's single 2 s sample spans the clock
// advance between construction and finish.
TEST(Profiler, FinishWritesTheReportFileOnce) {
    FakeTime t;
    const test::TempDir tmp;
    const auto dir = tmp.path();
    const auto path = dir / "profiling_report_1.json";
    ProfilerState p(path, t);
    t.advance(2s);
    ::testing::internal::CaptureStdout();
    p.finish();
    p.finish();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Profiling report written to '" + path.string() + "'\n");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "{\n"
                          "  \"total_seconds\": 2.0,\n"
                          "  \"total_count\": 1,\n"
                          "  \"average_seconds\": 2.0,\n"
                          "  \"min_seconds\": 2.0,\n"
                          "  \"max_seconds\": 2.0\n"
                          "}");
    // The directory holds only the report, so any intermediate file used for writing has been
    // removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
}

// A missing directory makes finish print a failure line instead of ending the test.
TEST(Profiler, UnwritableDirectoryIsReportedNotFatal) {
    FakeTime t;
    const test::TempDir tmp;
    ProfilerState p(tmp.path() / "no" / "such" / "dir" / "r.json", t);
    ::testing::internal::CaptureStdout();
    p.finish();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Failed to write profiling report: Io("));
}

} // namespace
} // namespace quarvane::sim

/*
 * Checks autosave rotation: choosing the next numbered path `<name>_<n>.json.gz` from the files
 * already in the autosave directory, the older autosaves to retire, the base name for a new world,
 * and the errors and warnings raised while scanning. Small helpers build a config from a name and
 * a count, create placeholder files, and list a directory in sorted order.
 * `select_next_autosave_path` only plans: it deletes nothing itself. The `RetiredAutosaves`
 * fixture sends the plan through the real writer thread, so the tests can show that retired files
 * are removed only after the new autosave is written, and that one failed deletion does not stop
 * the rest.
 */
#include "core/server/autosaves.h"

#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/saves/write_save.h"

#include "tests/common/temp_dir.h"
#include "tests/saves/city_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quarvane::server {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

GameServerConfig config_for(std::string autosave_name, std::optional<std::uint64_t> count) {
    GameServerConfig config;
    config.autosave_name = std::move(autosave_name);
    config.autosave_count = count;
    return config;
}

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One row of the rotation table: the files to create, the configured count, and the expected scan
// line, retired indices and next index.
struct RotationCase {
    std::string name;
    std::string base;                 // the autosave name's last component
    std::vector<std::string> entries; // made in the autosave directory first
    std::optional<std::uint64_t> count;
    std::string indices;                // as the scan line shows them
    std::vector<std::uint64_t> deleted; // the autosaves retired, oldest first
    // The index expected in the selected path `<name>_<next>.json.gz`.
    std::uint64_t next;
};

TEST(Autosaves, RotationPicksTheNextIndexAndTheOnesToRetire) {
    // The next index is one past the highest found, never a gap (3 and 10 give 11). Enough of the
    // oldest are retired that, once the new one is counted, `count` remain, with 0 acting as 1:
    // from 0 to 3 with count 3 there are five after the write, so 0 and 1 go. Only digits,
    // optionally led by '+', between "B_" and a lowercase ".json.gz" count, and "+7" and "007"
    // both read as 7. "18446744073709551616" is one past the largest 64-bit unsigned value, and
    // "my_city_4_5" is skipped.
    const RotationCase cases[] = {
        {"empty directory", "B", {}, 3, "{}", {}, 0},
        {"other names", "B", {"B_3.json.gz", "B_10.json.gz", "B_x.json.gz"}, std::nullopt, "{3, 10}", {}, 11},
        {"a base name with an underscore",
         "my_city",
         {"my_city_4.json.gz", "my_city_4_5.json.gz"},
         std::nullopt,
         "{4}",
         {},
         5},
        {"plus and leading zeros", "B", {"B_+7.json.gz", "B_007.json.gz"}, 1, "{7}", {7}, 8},
        {"not counted",
         "B",
         {"B_-1.json.gz", "B_.json.gz", "B_5.json", "B_5.JSON.GZ", "B_18446744073709551616.json.gz",
          "B_+.json.gz", "B_1 .json.gz", "C_1.json.gz", "B.json.gz"},
         std::nullopt,
         "{}",
         {},
         0},
        {"count 3 over four",
         "B",
         {"B_0.json.gz", "B_1.json.gz", "B_2.json.gz", "B_3.json.gz"},
         3,
         "{0, 1, 2, 3}",
         {0, 1},
         4},
        {"count absent",
         "B",
         {"B_0.json.gz", "B_1.json.gz", "B_2.json.gz"},
         std::nullopt,
         "{0, 1, 2}",
         {},
         3},
        {"count 0 acts like 1", "B", {"B_0.json.gz", "B_5.json.gz"}, 0, "{0, 5}", {0, 5}, 6},
        {"count 1 over one", "B", {"B_0.json.gz"}, 1, "{0}", {0}, 1},
        {"fewer than the count", "B", {"B_0.json.gz"}, 3, "{0}", {}, 1},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each row keeps the files of one case from being counted in
        // another.
        test::TempDir tmp;
        for (const std::string& entry : c.entries)
            touch(tmp.path() / entry);
        const std::string name = tmp.file(c.base);
        CaptureStdout();
        const auto plan = select_next_autosave_path(config_for(name, c.count));
        const std::string out = GetCapturedStdout();
        ASSERT_TRUE(plan.has_value()) << plan.error().debug();
        std::vector<std::string> deleted;
        for (std::uint64_t index : c.deleted)
            deleted.push_back(autosave_file_name(name, index));
        EXPECT_EQ(plan->delete_after_write, deleted);
        EXPECT_EQ(plan->next_path, name + "_" + std::to_string(c.next) + ".json.gz");
        // The rotation prints exactly two lines: the sorted indices found, then the chosen path.
        EXPECT_EQ(out, "Existing autosave indices for \"" + name + "\": " + c.indices +
                           "\nSelected next autosave path: \"" + plan->next_path + "\"\n");
        // Nothing goes before the new autosave is written.
        for (const std::string& entry : c.entries)
            EXPECT_TRUE(fs::exists(tmp.path() / entry)) << entry;
    }
}

// A new world takes the plain name while nothing of it exists, else a name of its own whose series
// is empty, so that the rotation of one world never reaches another's autosaves.
TEST(Autosaves, ANewWorldNeverTakesAnotherWorldsSeries) {
    struct Case {
        std::vector<std::string> entries;
        std::string expected; // the base file name chosen for "B" with the stamp "S"
    };
    // Each row lists the files present and the expected base. "B" is kept while no counted "B_<n>"
    // series exists; otherwise the first of "B-S", "B-S-2", "B-S-3" whose own series is empty is
    // taken. So "B-S-2_5" alone still leaves "B-S" free.
    const Case cases[] = {
        {{}, "B"},
        {{"B.json.gz", "B_x.json.gz", "B_1.json", "Bb_0.json.gz", "my_B_0.json.gz"}, "B"},
        {{"B_0.json.gz"}, "B-S"},
        {{"B_+7.json.gz"}, "B-S"},
        {{"B_3.json.gz", "B-S_0.json.gz"}, "B-S-2"},
        {{"B_3.json.gz", "B-S_0.json.gz", "B-S-2_5.json.gz"}, "B-S-3"},
        {{"B_3.json.gz", "B-S-2_5.json.gz"}, "B-S"},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        for (const auto& entry : c.entries)
            touch(tmp.path() / entry);
        const std::string name = (tmp.path() / "B").string();
        EXPECT_EQ(autosave_name_for_new_world(name, "S"), (tmp.path() / c.expected).string())
            << ::testing::PrintToString(c.entries);
    }
    // A directory that is not there yet holds no series; the rotation creates it.
    test::TempDir tmp;
    // A parent directory that does not exist yet gives back the name unchanged.
    const std::string missing = (tmp.path() / "later" / "B").string();
    EXPECT_EQ(autosave_name_for_new_world(missing, "S"), missing);
}

TEST(Autosaves, MissingDirectoryIsCreated) {
    test::TempDir tmp;
    const std::string name = tmp.file("a/b/city");
    CaptureStdout();
    // A name two directory levels below the temporary one, with neither level present.
    const auto plan = select_next_autosave_path(config_for(name, 2));
    GetCapturedStdout();
    ASSERT_TRUE(plan.has_value());
    // An empty series starts at index 0.
    EXPECT_EQ(plan->next_path, name + "_0.json.gz");
    // Planning creates the missing parent directories, even though it writes no save.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "a" / "b"));
}

TEST(Autosaves, ScanFailures) {
    test::TempDir tmp;
    struct Case {
        std::string name;
        std::string autosave_name;
        std::string error;      // its debug form, up to the operating system's message
        std::string stderr_out; // what the rotation printed on the way
    };
    touch(tmp.path() / "file");
    // Rows: a bare relative name, whose directory cannot be read; "/", which has no parent; a name
    // ending in "..", which has no file name; and a plain file used as a directory, where creating
    // directories fails on stderr and the scan then fails as well.
    const Case cases[] = {
        {"no directory part", "city", "ReadDir(Os { code: 2, kind: NotFound", ""},
        {"a root", "/", "DetermineParentPath", "Failed to get parent directory for \"/\"\n"},
        {"ends in ..", tmp.file("x/.."), "DetermineBaseFileName", ""},
        {"a file as the directory", tmp.file("file/city"), "ReadDir(Os { code: 20, kind: NotADirectory",
         "Failed to create intermediate directories for \"" + tmp.file("file") +
             "\": Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        CaptureStderr();
        const auto plan = select_next_autosave_path(config_for(c.autosave_name, 1));
        const std::string err = GetCapturedStderr();
        // On failure the rotation prints nothing on stdout, not even the scan line.
        EXPECT_EQ(GetCapturedStdout(), "");
        ASSERT_FALSE(plan.has_value());
        // Only a prefix of the debug form is compared, because the operating system's message
        // follows it.
        EXPECT_EQ(plan.error().debug().substr(0, c.error.size()), c.error);
        EXPECT_EQ(err, c.stderr_out);
    }
}

TEST(Autosaves, NonUtf8NameIsReportedAndSkipped) {
    test::TempDir tmp;
    // The bytes after "B_" are not valid UTF-8, so this name cannot be turned into a standard
    // string.
    touch(tmp.path() / "B_\xff\xfe.json.gz");
    touch(tmp.path() / "B_2.json.gz");
    CaptureStdout();
    CaptureStderr();
    const auto indices = list_autosave_indices(tmp.file("B"));
    GetCapturedStdout();
    // The bad name is reported on stderr with its bytes escaped, and the scan goes on.
    EXPECT_EQ(GetCapturedStderr(),
              "Ignoring file in autosave parent directory because can't cast it to standard "
              "string: \"B_\\xFF\\xFE.json.gz\"\n");
    ASSERT_TRUE(indices.has_value());
    // The skipped name is not counted, and the valid one still is.
    EXPECT_EQ(*indices, (std::set<std::uint64_t>{2}));
}

TEST(Autosaves, LastIndexIsNotWrappedToZero) {
    test::TempDir tmp;
    touch(tmp.path() / "B_0.json.gz");
    // The largest 64-bit unsigned index: one past it would wrap to 0, and "B_0" already exists.
    touch(tmp.path() / "B_18446744073709551615.json.gz");
    CaptureStdout();
    const auto plan = select_next_autosave_path(config_for(tmp.file("B"), 1));
    const std::string out = GetCapturedStdout();
    ASSERT_FALSE(plan.has_value());
    // The rotation refuses with `IndexExhausted` instead of overwriting index 0.
    EXPECT_EQ(plan.error().debug(), "IndexExhausted");
    EXPECT_EQ(out.find("Selected"), std::string::npos);
    // Nothing is deleted or created when the rotation fails.
    EXPECT_EQ(names_in(tmp.path()),
              (std::vector<std::string>{"B_0.json.gz", "B_18446744073709551615.json.gz"}));
}

// The rotation's retired autosaves go through the real save writer, which removes them only once the
// new autosave is in place.
class RetiredAutosaves : public ::testing::Test {
protected:
    // Selects the next path for `name` with `count` and writes a city there on the writer thread.
    // `before_write` sees the chosen path first.
    std::pair<std::string, std::string>
    rotate_and_write(const std::string& name, std::uint64_t count,
                     std::function<void(const std::string&)> before_write = {}) {
        CaptureStdout();
        auto plan = select_next_autosave_path(config_for(name, count));
        GetCapturedStdout();
        EXPECT_TRUE(plan.has_value());
        // The hook runs before the write, so a test can place an obstacle at the chosen path.
        if (before_write) before_write(plan->next_path);
        // A new channel and writer thread for each call; the thread ends once the sender is
        // dropped.
        auto [tx, rx] = make_channel<saves::SaveRequest>();
        CaptureStdout();
        CaptureStderr();
        auto writer =
            spawn_thread([rx = std::move(rx)]() mutable { saves::save_writer_thread(std::move(rx)); });
        saves::CurrentSave save;
        save.front_data = saves::testing::grown_city(5);
        // The retire list travels with the request, so deleting is left to the writer, which does
        // it after the write.
        EXPECT_TRUE(tx.send(saves::SaveRequest{.path = plan->next_path,
                                               .save = std::move(save),
                                               .delete_after_write = plan->delete_after_write}));
        { auto drop = std::move(tx); }
        // Joining waits for both the write and any deletions, so the captured output is complete.
        EXPECT_TRUE(writer.join().has_value());
        std::string err = GetCapturedStderr();
        return {GetCapturedStdout(), std::move(err)};
    }
};

TEST_F(RetiredAutosaves, GoOnlyAfterASuccessfulWrite) {
    test::TempDir tmp;
    touch(tmp.path() / "B_0.json.gz");
    const auto [out, err] = rotate_and_write(tmp.file("B"), 1);
    // With count 1, "B_0" is retired and only the new "B_1" remains.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"B_1.json.gz"});
    EXPECT_NE(out.find("Wrote savefile"), std::string::npos) << out;
    EXPECT_NE(out.find("Deleting autosave file at path \"" + tmp.file("B_0.json.gz") + "\"\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "");
}

TEST_F(RetiredAutosaves, AFailedDeletionLeavesTheOthersToGo) {
    test::TempDir tmp;
    // A count of 1 over indices 7, 8 and 9 retires all three, and the next index is 10.
    for (const char* name : {"B_+7.json.gz", "B_8.json.gz", "B_9.json.gz"})
        touch(tmp.path() / name);
    const auto [out, err] = rotate_and_write(tmp.file("B"), 1);
    // "B_+7.json.gz" stays, because index 7 is rebuilt as "B_7.json.gz", which does not exist.
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"B_+7.json.gz", "B_10.json.gz"}));
    // The failed deletion is reported on stderr, and the writer goes on to delete 8 and 9.
    EXPECT_EQ(err, "Failed to delete autosave file at path \"" + tmp.file("B_7.json.gz") +
                       "\": Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
    EXPECT_NE(out.find("Deleting autosave file at path \"" + tmp.file("B_9.json.gz") + "\""),
              std::string::npos);
}

TEST_F(RetiredAutosaves, AFailedWriteRetiresNothing) {
    test::TempDir tmp;
    touch(tmp.path() / "B_0.json.gz");
    // A non-empty directory where the autosave goes: the rename fails whoever runs the test.
    const auto [out, err] = rotate_and_write(
        tmp.file("B"), 1, [](const std::string& path) { fs::create_directories(fs::path(path) / "inside"); });
    // The old autosave is still there, because the failed write leaves the retire list
    // unprocessed.
    EXPECT_TRUE(fs::exists(tmp.path() / "B_0.json.gz"));
    EXPECT_NE(out.find("Error while writing save file JSON"), std::string::npos) << out;
    // No deletion is even attempted.
    EXPECT_EQ(out.find("Deleting"), std::string::npos) << out;
    EXPECT_EQ(err, "");
}

} // namespace
} // namespace quarvane::server

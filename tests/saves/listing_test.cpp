/*
 * Tests for the save directory. It checks which files the recursive listing accepts and how their
 * display names are formed, and the case-folded name order and lookup. It covers reading and
 * writing the most-recent-save record, validating a name before saving under it, and querying
 * saves with a load check. Through the flat C interface, it checks the most_recent_save_path
 * result and the saves_list pop order. The SaveDir fixture supplies a fresh temporary directory
 * per test; put() fills it and listing() reduces the listing to sorted, comparable pairs.
 */
#include "core/saves/listing.h"
#include "core/saves/write_save.h"

#include "quarvane/flat/saves.h"

#include "save_test_util.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quarvane::saves {
namespace {

namespace fs = std::filesystem;

class SaveDir : public ::testing::Test {
protected:
    // This must stay declared before dir_, because members are initialised in declaration order.
    // dir_ reads tmp_.path() during construction.
    test::TempDir tmp_;

    // Creates any missing parent directories first, so nested names such as "old/deep/y.json" can
    // be written in one call.
    void put(const std::string& rel, std::string_view bytes = "x") {
        const fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::vector<std::pair<std::string, std::string>> listing() {
        std::vector<SaveDirEntry> entries;
        // An empty third argument is passed through as given.
        list_save_dir(dir_, entries, "");
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : entries)
            out.emplace_back(e.display_name, e.path.lexically_relative(dir_).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    const fs::path dir_ = tmp_.path();
    // Ends in a slash because the string-based functions below build full paths by plain
    // concatenation with this root.
    const std::string root_ = dir_.string() + "/";
};

TEST_F(SaveDir, ListsSavesOnly) {
    // Only names ending exactly in ".json.gz" or ".json" are listed. Matching is case-sensitive,
    // so "e.JSON" is excluded, and "c.gz" and "d.json.gz.gz" are excluded too. Hidden and nested
    // directories are walked.
    for (const char* name : {"a.json.gz", "b.json", ".json.gz", "c.gz", "d.json.gz.gz", "e.JSON", "f.txt",
                             "old/x.json.gz", "old/deep/y.json", "a.json", ".hidden/z.json"})
        put(name);
    fs::create_directories(dir_ / "target");
    put("target/behind.json");
    // The symlink is listed under its own name. The expected pairs show no entry reached through
    // it; "behind" appears only under target/.
    fs::create_directory_symlink(dir_ / "target", dir_ / "link.json.gz");
    // The byte 0xFF is not valid UTF-8. Its display name carries the replacement character EF BF
    // BD while the path keeps the raw byte.
    put(std::string("bad\xff") + ".json");

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", ".json.gz"},
        {".hidden/z", ".hidden/z.json"},
        {"a", "a.json"},
        {"a", "a.json.gz"},
        {"b", "b.json"},
        {"bad\xEF\xBF\xBD", "bad\xff.json"},
        {"link", "link.json.gz"},
        {"old/deep/y", "old/deep/y.json"},
        {"old/x", "old/x.json.gz"},
        {"target/behind", "target/behind.json"},
    };
    EXPECT_EQ(listing(), expected);

    std::vector<SaveDirEntry> none;
    // A missing directory yields an empty listing rather than an error.
    list_save_dir(dir_ / "missing", none, "");
    EXPECT_TRUE(none.empty());
}

TEST(SaveNameOrder, LowerCaseCodePointOrder) {
    std::vector<SaveDirEntry> entries;
    for (const char* name : {"Zed", "apple", "B", "b", "ΟΔΟΣ", "οδος", "οδοσ", "é", "F", "f"})
        entries.push_back({name, name});
    // Names compare by code point after lowering. Uppercase "B" and lowercase "b" tie, and the tie
    // keeps their push order. "é" sorts after every ASCII letter.
    sort_save_listing(entries);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.display_name);
    // Ties keep the listing's order; the capital final sigma lowers to the final small sigma.
    EXPECT_EQ(names,
              (std::vector<std::string>{"apple", "B", "b", "F", "f", "Zed", "é", "ΟΔΟΣ", "οδος", "οδοσ"}));
    // The lookup is case-insensitive: "ZED" lowers to "zed" and finds "Zed" at index 5.
    EXPECT_EQ(find_save_name(entries, "ZED"), std::optional<std::size_t>(5));
    const auto sigma = find_save_name(entries, "ΟΔΟΣ");
    ASSERT_TRUE(sigma.has_value());
    // "ΟΔΟΣ" and "οδος" lower to the same string, so either of the two equal entries is accepted.
    EXPECT_TRUE(*sigma == 7 || *sigma == 8);
    // A small non-final sigma lowers to itself and so matches only "οδοσ".
    EXPECT_EQ(find_save_name(entries, "ΟΔΟσ"), std::optional<std::size_t>(9));
    EXPECT_EQ(find_save_name(entries, "c"), std::nullopt);
    // A proper prefix sorts first, while names equal after lowering are not less than each other.
    EXPECT_TRUE(save_name_less("app", "apple"));
    EXPECT_FALSE(save_name_less("Apple", "apple"));
}

TEST_F(SaveDir, MostRecentSave) {
    const struct {
        const char* name;
        std::optional<std::string> contents; // nothing: no file
        std::optional<std::string> answer;   // relative to the directory
    } cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"plain", "city", "city.json.gz"},
        {"sub-directory", "old/city", "old/city.json.gz"},
        {"one line break dropped", "city\n", "city.json.gz"},
        {"one CR LF dropped", "city\r\n", "city.json.gz"},
        {"only one line break dropped", "city\n\n", "city\n.json.gz"},
        {"inner line break kept", "ci\nty", "ci\nty.json.gz"},
        {"a lone line break", "\n", ".json.gz"},
        {"a lone carriage return kept", "city\r", "city\r.json.gz"},
        {"empty", "", ".json.gz"},
        {"not UTF-8", "ci\xfft", std::nullopt},
        {"absolute", "/etc/passwd", std::nullopt},
        {"climbing", "../other/city", std::nullopt},
        {"NUL", std::string("ci\0ty", 5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the record at the start of each case keeps the previous case's file from
        // answering the "no file" case.
        fs::remove(dir_ / "most-recent-save.txt");
        if (c.contents) put("most-recent-save.txt", *c.contents);
        const auto answer = read_most_recent_save(root_);
        // The answer is root_ + record + ".json.gz". Exactly one trailing "\n" or "\r\n" is
        // dropped; a lone "\r" and any inner breaks are kept.
        EXPECT_EQ(answer, c.answer ? std::optional<std::string>(root_ + *c.answer) : std::nullopt);
        // The flat call returns a heap string released with std::free, or null wherever the C++
        // reader returns nothing.
        char* flat = most_recent_save_path(root_.c_str());
        EXPECT_EQ(flat == nullptr, !c.answer.has_value());
        if (flat != nullptr) {
            EXPECT_EQ(std::string(flat), *answer);
        }
        std::free(flat);
    }
}

TEST_F(SaveDir, SavingUnderAName) {
    std::vector<std::string> requested;
    std::vector<std::string> records;
    const auto request = [&](std::string path, RecentSaveRecord record) {
        requested.push_back(std::move(path));
        EXPECT_EQ(record.save_dir, root_);
        records.push_back(std::move(record.name));
    };
    // Missing parent directories are created before the request callback gets the full path and a
    // record of the directory and the bare name.
    EXPECT_TRUE(save_under_name(root_, "new/deep/city", request));
    EXPECT_TRUE(fs::is_directory(dir_ / "new" / "deep"));
    EXPECT_EQ(requested, std::vector<std::string>{root_ + "new/deep/city.json.gz"});
    EXPECT_EQ(records, std::vector<std::string>{"new/deep/city"});
    // The record is the save writer's to make, once the file is written.
    EXPECT_EQ(read_most_recent_save(root_), std::nullopt);

    const struct {
        std::string name;
        std::string line;
    } refused[] = {
        {"/tmp/city", "Can't save under the name '/tmp/city': it is an absolute path\n"},
        {"../city", "Can't save under the name '../city': it climbs out of the save directory with \"..\"\n"},
        {"old/../../city",
         "Can't save under the name 'old/../../city': it climbs out of the save directory with \"..\"\n"},
        {std::string("ci\0ty", 5),
         "Can't save under the name '" + std::string("ci\0ty", 5) + "': it holds a NUL character\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // Each refused name prints its single-line reason on stdout, returns false and never calls
        // the request. The counts below stay at one.
        EXPECT_FALSE(save_under_name(root_, c.name, request));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(requested.size(), 1u);
    EXPECT_EQ(records.size(), 1u);
    // "..." and names with dots inside are ordinary names.
    EXPECT_FALSE(save_name_fault("old/...").has_value());
    EXPECT_FALSE(save_name_fault("a..b").has_value());

    // The record is replaced whole: the temporary file does not stay behind.
    write_most_recent_save(root_, "new/deep/city");
    // The second write replaces the first, so the reader sees only "City".
    write_most_recent_save(root_, "City");
    EXPECT_EQ(read_most_recent_save(root_), root_ + "City.json.gz");
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(SaveDir, QueryAndPopOrder) {
    CurrentSave save;
    save.front_data.treasury_balance = 3;
    // The file holds a gzipped save, so the query's load check succeeds on it.
    put("a.json.gz", testing::gzip_of(save));
    put("sub/b.json", "not a save");
    put("c.txt", "skipped");
    // This file holds the same valid save, yet it is reported under the replacement-character path
    // and marked as not loading.
    put(std::string("bad\xff.json.gz"), testing::gzip_of(save));
    const auto entries = collect_saves_with_validity(dir_);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : entries)
        got.emplace_back(e.path, e.loads);
    // The query's own order is not asserted, so the pairs are sorted before comparing. c.txt is
    // absent because only save names are queried.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{root_ + "a.json.gz", true},
                                                              {root_ + "bad\xEF\xBF\xBD.json.gz", false},
                                                              {root_ + "sub/b.json", false}}));

    // Pop takes the entries in the reverse of the query's order.
    SavesList* list = saves_list_new(root_.c_str());
    std::vector<std::string> popped;
    SavesListEntry entry{nullptr, false};
    // Each pop fills entry with a path that saves_list_entry_free releases before the next pop.
    while (saves_list_pop(list, &entry)) {
        popped.emplace_back(entry.path);
        saves_list_entry_free(&entry);
    }
    EXPECT_FALSE(saves_list_pop(list, &entry));
    // A pop on an empty list returns false and leaves the path null.
    EXPECT_EQ(entry.path, nullptr);
    saves_list_free(list);
    std::vector<std::string> expected;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        expected.push_back(it->path);
    EXPECT_EQ(popped, expected);

    ::testing::internal::CaptureStdout();
    // A missing directory reports one "fs error" line on stdout and yields no entries.
    EXPECT_TRUE(collect_saves_with_validity(dir_ / "missing").empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "fs error while querying saves: No such file or directory\n");
}

} // namespace
} // namespace quarvane::saves

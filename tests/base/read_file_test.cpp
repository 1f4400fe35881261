#include "core/base/read_file.h"
#include "tests/base/hostile_files.h"
#include "tests/common/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

namespace fs = std::filesystem;
using test_support::Hostile;

class ReadFile : public testing::Test {
protected:
    test::TempDir tmp_;
    fs::path write(const char* name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    const fs::path dir_ = tmp_.path();
};

TEST_F(ReadFile, ReadsWholeFilesUpToTheLimit) {
    const std::string text(100'000, 'q'); // more than one read's buffer
    EXPECT_EQ(read_file(write("a", text), 100'000), text);
    EXPECT_EQ(read_file(write("empty", ""), 0), "");
    EXPECT_EQ(read_file(write("one", "x"), 0).error().message(), "larger than the limit of 0 bytes");
    EXPECT_EQ(read_file(write("b", text), 99'999).error().kind, ReadFileError::Kind::TooLarge);
    // A link to a regular file is followed.
    fs::create_symlink(dir_ / "a", dir_ / "link");
    EXPECT_EQ(read_file(dir_ / "link", 1 << 20), text);
}

TEST_F(ReadFile, MissingFileGivesTheSystemsReason) {
    const auto r = read_file(dir_ / "absent", 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ReadFileError::Kind::Open);
    EXPECT_EQ(r.error().code.value(), ENOENT);
    EXPECT_EQ(r.error().message(), "No such file or directory");
}

// Each entry gives its error at once; the named pipe has no writer, so a blocking open would hang
// the test, and /dev/zero would fill memory without the limit.
TEST_F(ReadFile, EntriesThatAreNotPlainFilesGiveTheirErrors) {
    constexpr std::size_t kCap = 1 << 20;
    for (const Hostile kind : test_support::all_hostile_kinds()) {
        SCOPED_TRACE(test_support::hostile_name(kind));
        const fs::path path = dir_ / test_support::hostile_name(kind);
        ASSERT_TRUE(test_support::make_hostile(path, kind, kCap));
        const auto r = read_file(path, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), test_support::hostile_message(kind, kCap));
    }
}

TEST_F(ReadFile, ContentBeyondTheReportedSizeStillCountsTowardsTheLimit) {
    // Files under /proc report a size of 0 and are read to their end, within the limit.
    const auto status = read_file("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    const auto capped = read_file("/proc/self/status", 8);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, ReadFileError::Kind::TooLarge);
}

} // namespace
} // namespace quarvane

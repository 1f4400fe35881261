/*
 * Checks write_file_atomically, which returns a result that is true on success or holds an error
 * code. The tests show that contents are replaced, also by large and empty strings, and that the
 * mode is masked by the umask. They also show that a missing parent fails with ENOENT, and that a
 * failed replace leaves the target alone with no temporary file behind.
 */
#include "core/base/atomic_file.h"
#include "tests/common/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
protected:
    test::TempDir tmp_;
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts the entries in the scratch directory, which shows whether a temporary file was left
    // behind.
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    // tmp_ is declared first, so it exists before its path is read here.
    const fs::path dir_ = tmp_.path();
};

TEST_F(AtomicFile, CreatesAndReplaces) {
    const fs::path target = dir_ / "a.txt";
    ASSERT_TRUE(write_file_atomically(target, "first"));
    EXPECT_EQ(read(target), "first");
    ASSERT_TRUE(write_file_atomically(target, std::string(100'000, 'x')));
    EXPECT_EQ(read(target), std::string(100'000, 'x'));
    ASSERT_TRUE(write_file_atomically(target, ""));
    EXPECT_EQ(read(target), "");
    // After three writes only the target itself remains.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, ModeIsMaskedByUmask) {
    // With umask 022, the requested 0666 becomes 0666 & ~022 = 0644. The umask is restored before
    // any assertion, so a failure cannot leave it changed for later tests.
    const mode_t old = ::umask(022);
    const fs::path target = dir_ / "m.txt";
    const auto result = write_file_atomically(target, "x", 0666);
    ::umask(old);
    ASSERT_TRUE(result);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFile, MissingParentFails) {
    const auto result = write_file_atomically(dir_ / "no" / "such" / "f.txt", "x");
    ASSERT_FALSE(result);
    // The error code carries the errno value of the failed call.
    EXPECT_EQ(result.error().value(), ENOENT);
}

TEST_F(AtomicFile, TargetThatCannotBeReplacedIsLeftAndNoTemporaryRemains) {
    // A non-empty directory in the target's place: the rename fails, also for root.
    const fs::path target = dir_ / "t";
    fs::create_directories(target / "inside");
    const auto result = write_file_atomically(target, "x");
    ASSERT_FALSE(result);
    // The directory and its contents survive the failed write, and no temporary is left beside
    // them.
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(), 1u);
}

} // namespace
} // namespace quarvane

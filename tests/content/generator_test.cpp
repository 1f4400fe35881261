// The sprite and sound generators give the same bytes on every run, and leave no temporary files behind.
#include "tests/common/temp_dir.h"
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace quarvane::content {
namespace {

namespace fs = std::filesystem;

// Maps each regular file's path relative to root to its full binary contents. A sorted map lets
// two trees be compared without depending on iteration order; a missing root makes the iterator
// throw.
std::map<std::string, std::string> read_tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(entry.path(), root).string()] = bytes.str();
    }
    return files;
}

TEST(SpriteGenerator, TwoRunsWriteIdenticalBytes) {
    const test::TempDir temp;
    const fs::path& base = temp.path();
    const std::string definitions = (fs::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string();
    // Both runs read the same definitions and write to sibling directories a and b inside one
    // temporary directory.
    for (const char* run : {"a", "b"}) {
        const std::string command = std::string("\"") + QUARVANE_GEN_SPRITES + "\" \"" + definitions +
                                    "\" \"" + (base / run).string() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto a = read_tree(base / "a"), b = read_tree(base / "b");
    // At least 501 files must appear, so an almost empty run cannot pass as identical.
    EXPECT_GT(a.size(), 500u);
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        // A leftover .part file marks output that was never completed.
        EXPECT_FALSE(name.ends_with(".part")) << name << " left behind";
        const auto other = b.find(name);
        ASSERT_NE(other, b.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name << " differs between runs";
    }
}

TEST(SpriteGenerator, AMissingDefinitionsDirectoryFailsWithoutWriting) {
    const test::TempDir temp;
    const fs::path& base = temp.path();
    // The output directory must not exist afterwards: failing on missing input must create
    // nothing.
    const std::string command = std::string("\"") + QUARVANE_GEN_SPRITES + "\" \"" +
                                (base / "nowhere").string() + "\" \"" + (base / "out").string() +
                                "\" 2> /dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(base / "out"));
}

TEST(SoundGenerator, ASecondRunWritesTheBytesOfTheInstalledSounds) {
    // The build's own run made the installed sounds; one more run must reproduce every byte.
    const test::TempDir temp;
    const fs::path& base = temp.path();
    const std::string command =
        std::string("\"") + QUARVANE_GEN_SOUNDS + "\" \"" + base.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Only freshly written files are checked; installed files that the run did not produce are not
    // flagged.
    const auto fresh = read_tree(base / "audio");
    const auto installed = read_tree(game_dir() / "audio");
    EXPECT_GE(fresh.size(), 13u);
    for (const auto& [name, bytes] : fresh) {
        EXPECT_FALSE(name.ends_with(".part")) << name << " left behind";
        const auto other = installed.find(name);
        ASSERT_NE(other, installed.end()) << name << " is not installed";
        EXPECT_TRUE(bytes == other->second) << name << " differs from the installed file";
    }
}

TEST(SoundGenerator, AnUnwritableDestinationFailsAndAnUnknownSelectionWritesNothing) {
    const test::TempDir temp;
    const fs::path& base = temp.path();
    {
        // The inner scope closes the stream, so the blocking file exists before the generator
        // runs.
        std::ofstream blocker(base / "audio"); // a file where the audio directory should go
    }
    const std::string blocked = std::string("\"") + QUARVANE_GEN_SOUNDS + "\" \"" + base.string() +
                                "\" --only ui/ui_click 2> /dev/null";
    EXPECT_NE(std::system(blocked.c_str()), 0);
    // An unknown --only selection must fail before creating its destination directory.
    const std::string unknown = std::string("\"") + QUARVANE_GEN_SOUNDS + "\" \"" + (base / "out").string() +
                                "\" --only nowhere/ 2> /dev/null";
    EXPECT_NE(std::system(unknown.c_str()), 0);
    EXPECT_FALSE(fs::exists(base / "out"));
}

} // namespace
} // namespace quarvane::content

/*
 * Tests PrefDirPath and MostRecentSavePath with XDG_DATA_HOME pointed at a fresh temporary
 * directory, so the per-user directory they derive lies inside it. TempDataHome sets the variable
 * on construction, then restores it and deletes the directory on destruction.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/sdl_dirs.h"
#include "sim_client.h"

namespace quarvane::test {
namespace {

// Points SDL's per-user directory into a temporary directory for the test's life.
class TempDataHome {
public:
    TempDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvane-data-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's
        // path.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        // Remembers whether the variable was set at all, so the destructor unsets it instead of
        // leaving it empty.
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    ~TempDataHome() {
        if (old_) {
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        // The error_code overload reports failure without throwing from the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::optional<std::string> old_;
};

TEST(MostRecentSavePath, AnswersTheRecordedSaveOrLeavesTheTextAlone) {
    TempDataHome home;
    const std::string pref = PrefDirPath();
    EXPECT_EQ(pref, (home.dir() / "tormuvale" / "quarvane").string() + "/");

    std::string out = "untouched";
    // No record file exists yet: the call answers false and leaves out unchanged.
    EXPECT_FALSE(MostRecentSavePath(&out));
    EXPECT_EQ(out, "untouched");

    std::ofstream(pref + "most-recent-save.txt") << "towns/river";
    EXPECT_TRUE(MostRecentSavePath(&out));
    // The record holds a name relative to the player's directory; "towns/river" becomes pref +
    // "towns/river.json.gz".
    EXPECT_EQ(out, pref + "towns/river.json.gz");
}

} // namespace
} // namespace quarvane::test

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/front_end/shell/pref_home.h"

#include "shell/sdl_dirs.h"
#include "sim_client.h"

namespace quarvane::test {
namespace {

TEST(MostRecentSavePath, AnswersTheRecordedSaveOrLeavesTheTextAlone) {
    PrefHome home;
    const std::string pref = PrefDirPath();
    EXPECT_EQ(pref, home.dir().string() + "/");

    std::string out = "untouched";
    EXPECT_FALSE(MostRecentSavePath(&out));
    EXPECT_EQ(out, "untouched");

    std::ofstream(pref + "most-recent-save.txt") << "towns/river";
    EXPECT_TRUE(MostRecentSavePath(&out));
    EXPECT_EQ(out, pref + "towns/river.json.gz");
}

} // namespace
} // namespace quarvane::test

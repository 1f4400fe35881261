// Settings files that are hostile: entries that are not plain files, and unknown fields holding
// large values, which are skipped without being built.
#include "core/menus/settings.h"
#include "tests/base/count_allocations.h" // this program's operator new
#include "tests/base/hostile_files.h"
#include "tests/common/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

namespace fs = std::filesystem;

class SettingsLimits : public testing::Test {
protected:
    test::TempDir tmp_;
    const fs::path dir_ = tmp_.path();
};

// Each kind gives the defaults at once (the pipe has no writer; /dev/zero is not read), and the
// next load of a good file works as before.
TEST_F(SettingsLimits, EntriesThatAreNotPlainFilesGiveTheDefaults) {
    for (const auto kind : test_support::all_hostile_kinds()) {
        SCOPED_TRACE(test_support::hostile_name(kind));
        const fs::path file = dir_ / "settings.ron";
        ASSERT_TRUE(test_support::make_hostile(file, kind, kMaxSettingsFileBytes));
        EXPECT_EQ(load_settings(dir_.string()), Settings{});
        fs::remove(file);
    }
    std::ofstream(dir_ / "settings.ron") << "(fullscreen: false)";
    EXPECT_FALSE(load_settings(dir_.string()).fullscreen);
}

TEST_F(SettingsLimits, AFileJustWithinTheCapIsRead) {
    std::string text = "(fullscreen: false)";
    text.resize(kMaxSettingsFileBytes, ' ');
    std::ofstream(dir_ / "settings.ron") << text;
    EXPECT_FALSE(load_settings(dir_.string()).fullscreen);
    std::ofstream(dir_ / "settings.ron", std::ios::app) << ' ';
    EXPECT_TRUE(load_settings(dir_.string()).fullscreen);
}

// An unknown field holding a large value is passed over without building it: the allocation of the
// whole read stays within a few kilobytes, whatever the value's size.
TEST_F(SettingsLimits, UnknownFieldsAreSkippedWithoutBuildingTheirValues) {
    const std::pair<std::string, std::string> bulky[] = {
        {"[", "1, "},                        // a long list of numbers
        {"[", "(a: \"x\", b: [Some(2)]), "}, // of records, strings and options
        {"{", "\"k\": [(1, 2.5, z)], "},     // a map
    };
    for (const auto& [open, item] : bulky) {
        std::string text = "(junk: " + open;
        while (text.size() < 900'000)
            text += item;
        text += open == "[" ? "], fullscreen: false)" : "}, fullscreen: false)";
        std::size_t allocated = 0;
        std::expected<Settings, ron::Error> parsed;
        {
            test_support::CountAllocations count;
            parsed = parse_settings(text);
            allocated = count.bytes();
        }
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        EXPECT_FALSE(parsed->fullscreen);
        EXPECT_LT(allocated, 16'384u) << item;
    }
}

} // namespace
} // namespace quarvane

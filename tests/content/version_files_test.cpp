// version.txt and distributor.txt beside the program are what the update check reads.
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace quarvane::content {
namespace {

std::string trimmed_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

TEST(VersionFiles, VersionIsASemanticVersion) {
    ASSERT_TRUE(std::filesystem::is_regular_file(game_dir() / "version.txt"));
    const std::string version = trimmed_contents(game_dir() / "version.txt");
    // Semantic versioning 2.0: three numbers without leading zeros, optional pre-release and build parts.
    static const std::regex semver(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
    EXPECT_TRUE(std::regex_match(version, semver)) << "'" << version << "'";
}

TEST(VersionFiles, DistributorIsOneWordOtherThanSteamSoTheUpdateCheckRuns) {
    ASSERT_TRUE(std::filesystem::is_regular_file(game_dir() / "distributor.txt"));
    const std::string word = trimmed_contents(game_dir() / "distributor.txt");
    EXPECT_FALSE(word.empty());
    EXPECT_EQ(word.find_first_of(" \t\r\n"), std::string::npos) << "'" << word << "'";
    EXPECT_NE(word, "steam");
}

} // namespace
} // namespace quarvane::content

// Finding the soundtrack's songs below a directory.
#include "quarvane/flat/audio.h"

#include "core/audio/soundtrack/find_songs.h"
#include "core/base/broken_invariant.h"
#include "tests/common/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

// printed holds what the child wrote before the "--" marker; songs holds each full line after it.
struct ScanResult {
    std::vector<std::string> songs;
    std::string printed;
};

// Scans `directory` in a child process that runs as "nobody" when this one is root; the child writes
// its songs, one a line, after what it printed.
ScanResult scan_unprivileged(const std::string& directory) {
    int out[2];
    // Without a pipe the test returns an empty result, so the later expectations fail rather than
    // the process aborting.
    if (::pipe(out) != 0) return {};
    // Flushing before fork keeps buffered output from being written a second time by the child.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        // The group is dropped before the user, because a process that has given up root can no
        // longer change its group; exit code 2 marks a failed drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::vector<std::string> songs;
        // The scan's own printing goes into the pipe, ahead of the marker.
        quarvane::scan_soundtrack_dir(directory, songs);
        std::printf("--\n");
        for (const std::string& s : songs)
            std::printf("%s\n", s.c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string all;
    char buf[4096];
    // read sees end of file only after the child exits, because the parent has already closed its
    // copy of the write end.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails on a child that died from a signal, or that exited with 2 because it could not give up
    // root.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ScanResult result;
    const auto mark = all.find("--\n");
    // With no marker, both fields stay empty.
    if (mark == std::string::npos) return result;
    result.printed = all.substr(0, mark);
    std::string rest = all.substr(mark + 3);
    // Each newline-terminated line becomes one song; text after the last newline is not added.
    for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) {
        result.songs.push_back(rest.substr(0, at));
    }
    return result;
}

class SoundtrackScan : public ::testing::Test {
protected:
    // The other permission bits let a child running as another user traverse and list the scratch
    // directory.
    void SetUp() override {
        // The scratch directory is the owner's only; a scan that gives up root must still reach it.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // The scratch directory goes after this, with everything in it.
        std::error_code ec;
        // Gives each locked directory its owner permissions back so that its removal can reach
        // inside; errors are ignored.
        for (const auto& dir : locked_)
            fs::permissions(dir, fs::perms::owner_all, ec);
    }
    // Creates any missing parent directories and a file holding one byte, and returns its full
    // path.
    std::string touch(const std::string& relative) {
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
    std::string dir() const { return root_.string(); }

    quarvane::test::TempDir temp_;
    // temp_ is declared above root_, so it is constructed first and its path is ready here.
    fs::path root_ = temp_.path();
    std::vector<fs::path> locked_;
};

TEST_F(SoundtrackScan, OnlyExactOggNamesBelowRealDirectoriesAreSongs) {
    // A bare ".ogg" counts, and so does a name with a quote and a backslash.
    const std::vector<std::string> songs_expected = {
        touch("a.ogg"), touch(".ogg"), touch("sub/b.ogg"), touch("sub/deeper/c.ogg"), touch("q\"\\.ogg"),
    };
    // Names that differ in case, that only contain ".ogg", or that end in something else are not
    // songs.
    touch("upper.OGG");
    touch("x.ogg.bak");
    touch("notes.txt");
    touch("elsewhere/linked.ogg");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "link-to-dir");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "dirlink.ogg");
    fs::create_symlink(root_ / "a.ogg", root_ / "filelink.ogg");
    // Only "linked.ogg.old" is left in "elsewhere", so the directory holds no song of its own.
    fs::remove(root_ / "elsewhere/linked.ogg");
    touch("elsewhere/linked.ogg.old");

    std::vector<std::string> songs;
    quarvane::scan_soundtrack_dir(dir(), songs);
    std::vector<std::string> expected = songs_expected;
    // Links count by their own names and are not followed.
    expected.push_back((root_ / "dirlink.ogg").string());
    expected.push_back((root_ / "filelink.ogg").string());
    EXPECT_THAT(songs, UnorderedElementsAreArray(expected));

    // A sub-directory's songs come together, where its entry comes.
    const auto first_sub = std::find_if(songs.begin(), songs.end(),
                                        [&](const std::string& s) { return s.find("/sub/") != s.npos; });
    ASSERT_NE(first_sub, songs.end());
    EXPECT_NE(first_sub[0].find("/sub/"), std::string::npos);
    EXPECT_NE(first_sub[1].find("/sub/"), std::string::npos);
}

TEST_F(SoundtrackScan, PrintsTheListOneQuotedPathALine) {
    const std::string a = touch("q\"\\.ogg");
    ::testing::internal::CaptureStdout();
    const std::vector<std::string> songs = quarvane::find_songs(dir());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Songs: [\n    \"" + dir() + "/q\\\"\\\\.ogg\",\n]\n");
    EXPECT_EQ(songs, std::vector<std::string>{a});

    fs::remove(a);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(quarvane::find_songs(dir()).empty());
    // An empty list prints as "Songs: []" on one line.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Songs: []\n");

    const std::string one = touch("1.ogg");
    const std::string two = touch("2.ogg");
    ::testing::internal::CaptureStdout();
    const std::vector<std::string> both = quarvane::find_songs(dir());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Songs: [\n    \"" + both[0] + "\",\n    \"" + both[1] + "\",\n]\n");
}

TEST_F(SoundtrackScan, UnreadableDirectoriesPrintTheirLineAndKeepOtherSongs) {
    ::testing::internal::CaptureStdout();
    std::vector<std::string> songs{"kept"};
    // Both a missing path and a regular file print one failure line each and add nothing, while
    // the "kept" entry already in the list stays.
    quarvane::scan_soundtrack_dir(dir() + "/missing", songs);
    quarvane::scan_soundtrack_dir(touch("plain-file"), songs);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed to read directory '" + dir() +
                                                            "/missing' for soundtrack scan\n"
                                                            "Failed to read directory '" +
                                                            dir() + "/plain-file' for soundtrack scan\n");
    EXPECT_EQ(songs, std::vector<std::string>{"kept"});

    // A sub-directory that cannot be listed. Root lists any directory, so the scan then runs in a child
    // process that has given up root.
    const std::string song = touch("open/a.ogg");
    touch("locked/b.ogg");
    fs::permissions(root_ / "locked", fs::perms::none);
    // Recorded so that TearDown restores it; otherwise the scratch directory could not be removed.
    locked_.push_back(root_ / "locked");
    // Root can list any directory, so this scan only fails on "locked" in a process that has given
    // up root.
    const ScanResult result = scan_unprivileged(dir());
    EXPECT_EQ(result.printed, "Failed to read directory '" + dir() + "/locked' for soundtrack scan\n");
    // The unreadable directory is skipped, and the song in its sibling directory is still found.
    EXPECT_EQ(result.songs, std::vector<std::string>{song});
}

TEST_F(SoundtrackScan, ASongWhosePathIsNotUtf8IsSkippedWithALine) {
    const std::string good = touch("good.ogg");
    touch("bad-\xff.ogg");
    touch("bad-dir-\xfe/inner.ogg");
    ::testing::internal::CaptureStdout();
    std::vector<std::string> songs;
    quarvane::scan_soundtrack_dir(dir(), songs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(songs, std::vector<std::string>{good});
    // The printed path shows the invalid byte as U+FFFD, and the same holds for a song under a
    // directory whose name is not UTF-8.
    EXPECT_THAT(out, ::testing::HasSubstr("Skipping song '" + dir() +
                                          "/bad-\xEF\xBF\xBD.ogg': its path is not UTF-8\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("/bad-dir-\xEF\xBF\xBD/inner.ogg': its path is not UTF-8\n"));
}

TEST_F(SoundtrackScan, FlatListGivesPathsAndRandomIndicesWithinRange) {
    const std::string a = touch("a.ogg");
    const std::string b = touch("s/b.ogg");
    ::testing::internal::CaptureStdout();
    // Captured only to keep the printed list out of the test output; the trailing slash must still
    // yield the same paths.
    StringList* list = soundtrack_new((dir() + "/").c_str());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(string_list_count(list), 2u);
    std::set<std::string> paths;
    for (size_t i = 0; i < 2; ++i) {
        char* p = soundtrack_song_path(list, i);
        paths.insert(p);
        // Paths from soundtrack_song_path are released with proto_query_free_c_string.
        proto_query_free_c_string(p);
    }
    EXPECT_EQ(paths, (std::set<std::string>{a, b}));
    // Valid indices are below the count, so 2 is out of range and throws.
    EXPECT_THROW(soundtrack_song_path(list, 2), quarvane::BrokenInvariant);
    std::set<size_t> drawn;
    // With two songs, 200 uniform draws are all but certain to hit both indices.
    for (int i = 0; i < 200; ++i)
        drawn.insert(soundtrack_random_index(list));
    EXPECT_EQ(drawn, (std::set<size_t>{0, 1}));
    string_list_free(list);

    ::testing::internal::CaptureStdout();
    StringList* empty = soundtrack_new((dir() + "/none").c_str());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(string_list_count(empty), 0u);
    // A null list counts as empty.
    EXPECT_EQ(string_list_count(nullptr), 0u);
    // An empty list has no index to draw, so the draw throws.
    EXPECT_THROW(soundtrack_random_index(empty), quarvane::BrokenInvariant);
    string_list_free(empty);
}

} // namespace

/*
 * Checks the save writer through what it leaves behind: the line it prints on stdout, the files
 * left in a temporary directory, and what loading the file back yields. A fixture owns the
 * temporary directory and has helpers that list its entries in sorted order and read a file's raw
 * bytes. `city` builds a save from a grown test city with a chosen treasury and a fixed camera.
 * The tests cover a normal write, a missing parent directory, a write cut short by a file-size
 * limit, the writer thread handling queued requests, and the formatting of seconds.
 */
#include "core/saves/load_save.h"
#include "core/saves/write_save.h"

#include "core/base/thread.h"

#include "city_fixture.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/resource.h>
#include <unistd.h>

namespace quarvane::saves {
namespace {

namespace fs = std::filesystem;

class SaveWriter : public ::testing::Test {
protected:
    test::TempDir tmp_;

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // Sorted because `directory_iterator` gives no fixed order, and the tests compare against
        // literal vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Declared after `tmp_` so that, with members initialized in declaration order, the directory
    // exists before its path is read; moving it above `tmp_` would read an unconstructed member.
    const fs::path dir_ = tmp_.path();
};

CurrentSave city(std::int64_t treasury, int buildings = 20) {
    CurrentSave save;
    save.front_data = testing::grown_city(buildings);
    save.front_data.treasury_balance = treasury;
    save.camera = {1, 10.5, -3.0};
    return save;
}

TEST_F(SaveWriter, WritesAndReports) {
    const std::string path = (dir_ / "city.json.gz").string();
    ::testing::internal::CaptureStdout();
    write_save_file(path, city(42));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The size is taken from the file on disk, so the reported byte count must match what was
    // actually written.
    const std::string size = std::to_string(fs::file_size(path));
    // The time may be printed as an integer, a decimal, or with a negative exponent; the whole
    // output must be this single line.
    EXPECT_TRUE(std::regex_match(out, std::regex("Wrote savefile \\(" + size +
                                                 " bytes\\) in [0-9]+(\\.[0-9]+)?(e-[0-9]+)? seconds\n")))
        << out;
    // Only the target is left, with no temporary or partial file beside it.
    EXPECT_EQ(files(), std::vector<std::string>{"city.json.gz"});
    auto loaded = open_and_load_save(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().diagnostic();
    EXPECT_EQ(loaded->front_data.treasury_balance, 42);
    EXPECT_EQ(loaded->camera, (CameraInfo{1, 10.5, -3.0}));
}

TEST_F(SaveWriter, MissingDirectory) {
    const std::string path = (dir_ / "no" / "such" / "city.json.gz").string();
    ::testing::internal::CaptureStdout();
    write_save_file(path, city(1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Can't open save file ('" + path + "') for writing\n");
    // The writer creates no intermediate directories for a save path.
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(SaveWriter, FailedWriteKeepsTheOldSave) {
    const std::string path = (dir_ / "city.json.gz").string();
    ::testing::internal::CaptureStdout();
    write_save_file(path, city(1));
    (void)::testing::internal::GetCapturedStdout();
    const std::string before = read(path);

    // The file-size limit makes the write of a large city fail part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // The old limit is kept so it can be restored; only the soft limit is lowered, to 4096 bytes.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStdout();
    // With 20000 buildings the compressed file outgrows 4096 bytes, so the write fails partway
    // through.
    write_save_file(path, city(2, 20000));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The limit is restored before the checks, so a failing expectation cannot leave the process
    // limited.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

    EXPECT_EQ(out, "Error while writing save file JSON: 'File too large'\n");
    // The earlier save survives byte for byte, and no partial file is left next to it.
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(files(), std::vector<std::string>{"city.json.gz"});
}

TEST_F(SaveWriter, ThreadWritesRequestsInOrder) {
    auto [tx, rx] = make_channel<SaveRequest>();
    auto [failure_tx, failures] = make_channel<SaveFailure>();
    auto writer = spawn_thread([rx = std::move(rx), failure_tx = std::move(failure_tx)]() mutable {
        save_writer_thread(std::move(rx), std::move(failure_tx));
    });
    const std::string path = (dir_ / "same.json.gz").string();
    const std::string missing = (dir_ / "missing" / "x.json.gz").string();
    ::testing::internal::CaptureStdout();
    // Five requests to one path with treasuries 1 to 5; since the writer handles them in order,
    // the file must end up holding 5.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(tx.send(SaveRequest{path, city(i), RecentSaveRecord{dir_.string(), "same"}}).has_value());
    // A save that is not written leaves the record naming the last one that was.
    ASSERT_TRUE(
        tx.send(SaveRequest{missing, city(9), RecentSaveRecord{dir_.string(), "missing/x"}}).has_value());
    { auto drop = std::move(tx); }
    // Joined only after the sender is dropped, because the thread keeps reading requests until its
    // channel closes.
    ASSERT_TRUE(writer.join().has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Six lines: five write reports and the one failure.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
    EXPECT_TRUE(out.ends_with("Can't open save file ('" + missing + "') for writing\n"));
    auto last = open_and_load_save(path);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->front_data.treasury_balance, 5);
    // The record still names "same" even though the last request named "missing/x", because that
    // save was never written.
    EXPECT_EQ(read(dir_ / "most-recent-save.txt"), "same");

    auto failure = failures.try_recv();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, missing);
    // The failure sent on the channel adds the operating system's message, which the stdout line
    // leaves out.
    EXPECT_EQ(failure->text,
              "Can't open save file ('" + missing + "') for writing: No such file or directory");
    // Exactly one failure is reported, for the one request that failed.
    EXPECT_FALSE(failures.try_recv().has_value());
}

TEST(SaveWriterSeconds, PlainShortestForm) {
    // The output is plain decimal with no exponent and no trailing zeros, so 2.0 prints as "2" and
    // 0.0000012 keeps its leading zeros.
    EXPECT_EQ(format_seconds(0.0123), "0.0123");
    EXPECT_EQ(format_seconds(2.0), "2");
    EXPECT_EQ(format_seconds(0.0000012), "0.0000012");
    EXPECT_EQ(format_seconds(12.5), "12.5");
}

} // namespace
} // namespace quarvane::saves

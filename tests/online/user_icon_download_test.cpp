/*
 * Exercises background icon downloads: download_user_icon fetches an address into a new file in
 * the limits' directory and hands its path to a UserIconReady callback, while a failure prints
 * exactly one line to standard error, reports nothing and leaves no file.
 * wait_for_user_icon_downloads is the only sync point and returns false if downloads are still
 * running at its timeout. A loopback HTTP server counts requests per path and can hold /held.png
 * answers until release(), which lets the tests see how many downloads run at once, before and
 * after some of them turn slow. UserIconStore is checked for fetching each address once, for its
 * file, size and address bounds, and for removing its files when it is destroyed, even when a
 * download ends after that. A last test fetches over HTTPS with a certificate from the account
 * service double's authority.
 */
#include "core/online/user_icon_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/certificate.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/net/loopback_http.h"

namespace quarvane::online {
namespace {

using namespace std::chrono_literals;

// One generous bound for every wait, so a stuck download fails the test instead of hanging it.
constexpr auto kDeadline = 60s;

// What the completions reported, for the test to wait on.
struct Results {
    // Guards `paths`, since completions may arrive on download threads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> paths;

    // The callback captures `this`, so a Results object must outlive every download given its
    // sink.
    UserIconReady sink() {
        return [this](std::string path) {
            std::lock_guard guard(lock);
            paths.push_back(std::move(path));
            changed.notify_all();
        };
    }
};

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        out.push_back(entry.path());
    return out;
}

class UserIconDownload : public ::testing::Test {
protected:
    UserIconDownload() {
        // Icons are served as a store's web server would: PNG bytes, an error page, a held answer.
        server_ = std::make_unique<net::testing::LoopbackHttpServer>([this](httplib::Server& s) {
            // Workers enough to hold every download the program runs at once, slow ones included.
            s.new_task_queue = [] { return new httplib::ThreadPool(32); };
            // Runs before routing and returns Unhandled, so every request is counted and still
            // answered by its route; the key is the path alone, without host.
            s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
                std::lock_guard guard(lock_);
                ++requests_[req.path];
                return httplib::Server::HandlerResponse::Unhandled;
            });
            // "/kib/N/name": N KiB of icon.
            s.Get(R"(/kib/(\d+)/.*)", [](const httplib::Request& req, httplib::Response& res) {
                // matches[1] is the digit group: "/kib/3/x" returns 3 × 1024 = 3072 bytes.
                res.set_content(std::string(std::stoul(req.matches[1].str()) * 1024, 'i'), "image/png");
            });
            s.Get("/icon.png", [](const httplib::Request&, httplib::Response& res) {
                // A fixed 19-byte body, compared byte for byte once downloaded.
                res.set_content(std::string("\x89PNG\r\n\x1a\n-icon-bytes", 19), "image/png");
            });
            s.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content("not here", "text/plain");
            });
            s.Get("/big.png", [](const httplib::Request&, httplib::Response& res) {
                // 64 KiB, well past the 1024-byte body limit one failure case sets.
                res.set_content(std::string(64 * 1024, 'x'), "image/png");
            });
            // Each held answer occupies a server worker until released or kDeadline, which is why
            // the pool has 32 threads; it records how many are held and the peak.
            s.Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
                std::unique_lock guard(lock_);
                ++in_flight_;
                max_in_flight_ = std::max(max_in_flight_, in_flight_);
                changed_.notify_all();
                changed_.wait_for(guard, kDeadline, [this] { return released_; });
                --in_flight_;
                res.set_content("held", "image/png");
            });
        });
        // Every download writes into this test's temporary directory.
        limits_.directory = dir_.path();
    }
    // Held answers are released first; otherwise the wait below would sit on them for up to
    // kDeadline. The wait also comes before results_ is destroyed, since pending sinks point into
    // it.
    ~UserIconDownload() override {
        release();
        EXPECT_TRUE(wait_for_user_icon_downloads(kDeadline));
    }

    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

    std::string url(const char* path) const { return server_->url() + path; }

    // Starts the download and waits until every download has ended.
    void download_and_wait(std::string address, UserIconLimits limits) {
        download_user_icon(std::move(address), results_.sink(), std::move(limits));
        // An ASSERT here only leaves this helper, not the test.
        ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
    }

    test::TempDir dir_;
    UserIconLimits limits_;
    Results results_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, int> requests_;
    int in_flight_ = 0;
    int max_in_flight_ = 0;
    // Once set, every held answer, present or later, returns at once until a test clears it.
    bool released_ = false;
    std::unique_ptr<net::testing::LoopbackHttpServer> server_;
};

// Two downloads of one address still get separate files, both in the limits' directory.
TEST_F(UserIconDownload, WritesTheBodyToANewFileAndReportsItsPath) {
    download_and_wait(url("/icon.png"), limits_);
    download_and_wait(url("/icon.png"), limits_);
    ASSERT_EQ(results_.paths.size(), 2u);
    EXPECT_NE(results_.paths[0], results_.paths[1]) << "each download gets a file of its own";
    for (const auto& path : results_.paths) {
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_.path());
        EXPECT_EQ(read_all(path), std::string("\x89PNG\r\n\x1a\n-icon-bytes", 19));
    }
}

// Each failure prints a single line starting with its text; only the 404 line is given whole.
TEST_F(UserIconDownload, FailuresPrintTheirLineReportNothingAndLeaveNoFile) {
    struct Case {
        std::string address;
        std::size_t max_body_bytes;
        const char* line;
    };
    const std::vector<Case> cases = {
        {url("/missing.png"), kMaxUserIconBytes, "Failed to download user icon: HTTP status 404\n"},
        {url("/big.png"), 1024, "Failed to download user icon: "},
        {"file:///etc/passwd", kMaxUserIconBytes, "Failed to download user icon: "},
        {"gopher://127.0.0.1/", kMaxUserIconBytes, "Failed to download user icon: "},
        {"", kMaxUserIconBytes, "Failed to download user icon: "},
        {"http://127.0.0.1:1/icon.png", kMaxUserIconBytes, "Failed to download user icon: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        UserIconLimits limits = limits_;
        // 1024 bytes against the 64 KiB body of /big.png.
        limits.max_body_bytes = c.max_body_bytes;
        ::testing::internal::CaptureStderr();
        download_and_wait(c.address, limits);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, ::testing::StartsWith(c.line));
        // Exactly one newline: one line per failure, nothing more.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(results_.paths.empty());
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

TEST_F(UserIconDownload, AnUnwritableDirectoryIsTheTempFileLine) {
    UserIconLimits limits = limits_;
    // The directory is missing, so the temp file cannot be made even though the body arrives.
    limits.directory = dir_.path() / "does not exist";
    ::testing::internal::CaptureStderr();
    download_and_wait(url("/icon.png"), limits);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Failed to create temp file for user icon: "));
    EXPECT_TRUE(results_.paths.empty());
}

TEST_F(UserIconDownload, AnAnswerThatTakesTooLongFails) {
    UserIconLimits limits = limits_;
    // 200 ms against an answer held until release, so the time limit is what ends this download.
    limits.time_limit = 200ms;
    ::testing::internal::CaptureStderr();
    download_and_wait(url("/held.png"), limits);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Failed to download user icon: "));
    EXPECT_TRUE(results_.paths.empty());
    release();
}

TEST_F(UserIconDownload, AtMostFourRunAtOnceAndTheRestWaitTheirTurn) {
    constexpr int kCount = 9;
    UserIconLimits never_slow = limits_;
    // slow_after of kDeadline keeps each of them from ever counting as slow, so none gives up its
    // place.
    never_slow.slow_after = kDeadline;
    for (int i = 0; i < kCount; ++i)
        download_user_icon(url("/held.png"), results_.sink(), never_slow);
    {
        std::unique_lock guard(lock_);
        // Waits until exactly kMaxConcurrentIconDownloads answers are held; the other five are
        // queued.
        ASSERT_TRUE(changed_.wait_for(guard, kDeadline,
                                      [&] { return in_flight_ == int(kMaxConcurrentIconDownloads); }));
    }
    // A short wait must time out while the queued downloads have not run.
    EXPECT_FALSE(wait_for_user_icon_downloads(50ms)) << "the others are still waiting";
    release();
    ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
    EXPECT_EQ(max_in_flight_, int(kMaxConcurrentIconDownloads));
    EXPECT_EQ(results_.paths.size(), std::size_t(kCount)) << "every waiting download ran in the end";
}

// Downloads that run on give up their places to the ones waiting behind them, up to a bound of such
// slow ones: an icon asked for after many slow addresses arrives while they still run.
TEST_F(UserIconDownload, SlowDownloadsDoNotHoldTheOthersBack) {
    constexpr int kSlow = 24;
    constexpr int kMostRunning = int(kMaxConcurrentIconDownloads + kMaxSlowIconDownloads);
    UserIconLimits slow = limits_;
    // After 100 ms a held download counts as slow and frees its place, up to kMaxSlowIconDownloads
    // such downloads.
    slow.slow_after = 100ms;
    for (int i = 0; i < kSlow; ++i)
        download_user_icon(url("/held.png"), results_.sink(), slow);
    {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, kDeadline, [&] { return in_flight_ == kMostRunning; }));
        // False means the count stayed at the bound for a whole second.
        EXPECT_FALSE(changed_.wait_for(guard, 1s, [&] { return in_flight_ > kMostRunning; }))
            << "more slow downloads ran than their bound";
    }
    release();
    ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
    EXPECT_EQ(max_in_flight_, kMostRunning);
    EXPECT_EQ(results_.paths.size(), std::size_t(kSlow));

    // Twelve slow ones ahead: the quick icon does not wait for them.
    {
        std::lock_guard guard(lock_);
        // Held answers hang again for the second part, and the first part's paths are cleared.
        released_ = false;
    }
    {
        std::lock_guard guard(results_.lock);
        results_.paths.clear();
    }
    for (int i = 0; i < 12; ++i)
        download_user_icon(url("/held.png"), results_.sink(), slow);
    // Default limits: the quick icon's answer is never held, so only a place to run could delay
    // it.
    download_user_icon(url("/icon.png"), results_.sink(), limits_);
    {
        std::unique_lock guard(results_.lock);
        // Held answers are never released here; the destructor does that after this check.
        EXPECT_TRUE(results_.changed.wait_for(guard, 20s, [&] { return !results_.paths.empty(); }))
            << "the icon waited for the slow downloads";
    }
}

std::uintmax_t bytes_in(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& file : files_in(dir))
        total += std::filesystem::file_size(file);
    return total;
}

// A game's store, fed addresses one after the other as players are announced: each address is asked
// for once, the files stay within the store's bounds, and they go with the store.
TEST_F(UserIconDownload, AGameStoreFetchesEachAddressOnceWithinItsBounds) {
    // ready counts completions reported; files counts what remains in the store and its directory.
    struct Case {
        const char* name;
        UserIconStoreLimits limits;
        std::vector<std::string> paths; // fetched in turn, each once the one before has settled
        std::map<std::string, int> requests;
        std::size_t ready;
        std::size_t files;
        std::vector<std::string> lines; // what standard error shows, in order, each once
    };
    // The store's downloads share the fixture's directory, so the directory's contents are the
    // store's files.
    const auto with = [&](std::size_t files, std::size_t bytes, std::size_t addresses) {
        UserIconStoreLimits limits;
        limits.max_files = files;
        limits.max_total_bytes = bytes;
        limits.max_addresses = addresses;
        limits.download = limits_;
        return limits;
    };
    const std::string bound = "Failed to download user icon: the game's icons are at their bound";
    // E.g. the size case: a and b make 4 KiB, c would make 6 KiB > 5 KiB and fails as a download,
    // d fits exactly at 5 KiB, then e is refused with the bound line and never requested; ready is
    // a, b, d.
    const std::vector<Case> cases = {
        {"one address named by many players",
         with(8, 1 << 20, 8),
         {"/kib/1/a", "/kib/1/a", "/kib/1/a", "/kib/1/a"},
         {{"/kib/1/a", 1}},
         4,
         1,
         {}},
        {"a failed address is not tried again",
         with(8, 1 << 20, 8),
         {"/missing.png", "/missing.png", "/missing.png", "/kib/1/a"},
         {{"/missing.png", 1}, {"/kib/1/a", 1}},
         1,
         1,
         {"Failed to download user icon: HTTP status 404"}},
        {"the file count",
         with(2, 1 << 20, 8),
         {"/kib/1/a", "/kib/1/b", "/kib/1/c", "/kib/1/d", "/kib/1/a"},
         {{"/kib/1/a", 1}, {"/kib/1/b", 1}},
         3,
         2,
         {bound}},
        {"the total size: a body past the room left fails, a smaller one still fits",
         with(8, 5 * 1024, 8),
         {"/kib/2/a", "/kib/2/b", "/kib/2/c", "/kib/1/d", "/kib/1/e"},
         {{"/kib/2/a", 1}, {"/kib/2/b", 1}, {"/kib/2/c", 1}, {"/kib/1/d", 1}},
         3,
         3,
         {"Failed to download user icon: ", bound}},
        {"the addresses tried, failed ones included",
         with(8, 1 << 20, 2),
         {"/missing.png", "/kib/1/a", "/kib/1/b"},
         {{"/missing.png", 1}, {"/kib/1/a", 1}},
         1,
         1,
         {"Failed to download user icon: HTTP status 404", bound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(lock_);
            requests_.clear();
        }
        Results results;
        std::string err;
        {
            // Scoped so the store's destruction, and the removal of its files, happens before the
            // check below.
            UserIconStore store(c.limits);
            ::testing::internal::CaptureStderr();
            for (const std::string& path : c.paths) {
                store.fetch(url(path.c_str()), results.sink());
                // Each fetch settles before the next, so a repeat sees the earlier outcome rather
                // than a download still running.
                ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
            }
            err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(store.files().size(), c.files);
            EXPECT_EQ(files_in(dir_.path()).size(), c.files);
            EXPECT_LE(bytes_in(dir_.path()), c.limits.max_total_bytes);
        }
        EXPECT_TRUE(files_in(dir_.path()).empty()) << "the files go with the store";
        {
            std::lock_guard guard(lock_);
            EXPECT_EQ(requests_, c.requests);
        }
        EXPECT_EQ(results.paths.size(), c.ready);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            // Lines must appear in the given order, each searched for from the end of the one
            // before.
            const std::size_t found = err.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << err;
            at = err.find('\n', found);
        }
        // No lines beyond the expected ones; e.g. the file count case shows its bound line once
        // though c and d are both refused.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), std::ptrdiff_t(c.lines.size())) << err;
    }
}

// Callers of an address still on its way wait for the one download; a download that ends after its
// store is gone leaves no file.
TEST_F(UserIconDownload, AGameStoreSharesADownloadInFlightAndOutlivesNoFile) {
    {
        UserIconStore store(UserIconStoreLimits{.download = limits_});
        store.fetch(url("/held.png"), results_.sink());
        // The second fetch joins the first one's download: one request, and both callers get the
        // same path.
        store.fetch(url("/held.png"), results_.sink());
        release();
        ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
        ASSERT_EQ(results_.paths.size(), 2u);
        EXPECT_EQ(results_.paths[0], results_.paths[1]);
        // Done already, so the callback runs before fetch returns, with no wait needed.
        store.fetch(url("/held.png"), results_.sink());
        EXPECT_EQ(results_.paths.size(), 3u) << "an icon already there is handed over at once";
    }
    EXPECT_TRUE(files_in(dir_.path()).empty());
    {
        std::lock_guard guard(lock_);
        EXPECT_EQ(requests_["/held.png"], 1);
        // Held answers hang again for the next part.
        released_ = false;
    }

    // Declared outside the store's scope because its sink outlives the store.
    Results late;
    {
        UserIconStore store(UserIconStoreLimits{.download = limits_});
        store.fetch(url("/held.png"), late.sink());
        std::unique_lock guard(lock_);
        // The store is destroyed while its one download is held in the server.
        ASSERT_TRUE(changed_.wait_for(guard, kDeadline, [&] { return in_flight_ == 1; }));
    }
    release();
    ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
    EXPECT_TRUE(late.paths.empty());
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

TEST(UserIconDownloadTls, FetchesOverHttpsFromAnAuthorityTheProcessTrusts) {
    testing::AccountServiceDouble accounts;
    testing::ScopedEndpoints endpoints(accounts.endpoints());
    auto certificate = net::issue_certificate(accounts.authority(), {"127.0.0.1"});
    ASSERT_TRUE(certificate);
    net::testing::LoopbackHttpServer server(
        [](httplib::Server& s) {
            s.Get("/icon.png", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("png", "image/png");
            });
        },
        *certificate);
    test::TempDir dir;
    Results results;
    // Only the directory is set; every other limit keeps its default.
    download_user_icon(server.url() + "/icon.png", results.sink(), UserIconLimits{.directory = dir.path()});
    ASSERT_TRUE(wait_for_user_icon_downloads(kDeadline));
    ASSERT_EQ(results.paths.size(), 1u);
    EXPECT_EQ(read_all(results.paths[0]), "png");
}

} // namespace
} // namespace quarvane::online

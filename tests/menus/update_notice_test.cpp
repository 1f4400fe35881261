// The update notice against a local HTTP server that the tests start themselves: the store's address
// is replaced, so nothing here reaches the internet.
#include "core/menus/update_notice.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/menus/install_files.h"
#include "menus_test_util.h"
#include "quarvane/flat/menus.h"
#include "tests/net/loopback_http.h"

namespace quarvane {
namespace {

using test::button_def;
using test::ui_of;

// The tests read the back node's shown state as whether the panel is up. The button defined at
// (200, 100) is what the click at (210, 110) hits.
const std::string kPanelDefs = button_def("update - back", 0, 0) +
                               button_def("update - label", 0, 100, "update - back") +
                               button_def("update - button", 200, 100, "update - back");

// A store on loopback whose answer each test sets.
class LocalStore {
public:
    std::string address() const { return http_.url(); }
    // The status and body are captured by value, so the handler keeps its answer after this call
    // returns.
    void answer(int status, std::string body) {
        handler_ = [status, body](httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        };
    }
    // This lets a test write the response itself, for example as a chunked stream with no declared
    // length.
    void answer_with(std::function<void(httplib::Response&)> handler) { handler_ = std::move(handler); }
    int requests() const { return requests_; }
    std::string target() const { return target_; }
    std::string channel() const { return channel_; }

private:
    // Until a test sets an answer, every request gets status 500.
    std::function<void(httplib::Response&)> handler_ = [](httplib::Response& res) { res.status = 500; };
    // The server thread increments this counter while the test thread reads it, hence the atomic.
    std::atomic<int> requests_{0};
    std::string target_, channel_;
    // Last, so that it stops before what its requests use goes.
    net::testing::LoopbackHttpServer http_{[this](httplib::Server& server) {
        // Every GET on kUpdatePath is counted, and its two query parameters are recorded before
        // the current handler writes the response.
        server.Get(std::string(kUpdatePath), [this](const httplib::Request& req, httplib::Response& res) {
            ++requests_;
            target_ = req.get_param_value("target");
            channel_ = req.get_param_value("channel_name");
            handler_(res);
        });
    }};
};

class UpdateNoticeTest : public testing::Test {
protected:
    void SetUp() override {
        // Overwriting the URL variable with the loopback store's address makes every check in
        // these tests ask the local server.
        ASSERT_EQ(::setenv(std::string(kUpdateUrlVariable).c_str(), store.address().c_str(), 1), 0);
        ui = ui_of(kPanelDefs);
        back = ui->index_of("update - back");
        label = ui->index_of("update - label");
        // The panel starts hidden, so a shown back node can only be the panel's own doing.
        ui->set_shown(back, false);
        // Each test starts with the same distributor text and local version 1.2.0, and overwrites
        // them as needed.
        dir.write("distributor.txt", "itch.io\n");
        dir.write("version.txt", "1.2.0\n");
    }
    // The variable is removed, so later tests see the default address again.
    void TearDown() override { ::unsetenv(std::string(kUpdateUrlVariable).c_str()); }

    // Creates the panel, waits for its check to end and polls once; what was printed on stdout.
    std::string run(std::unique_ptr<UpdatePanel>& panel) {
        // Stdout is captured around creation, waiting and the poll, so the returned text holds
        // both the file loading lines and any error line.
        testing::internal::CaptureStdout();
        panel = UpdatePanel::create(*ui, dir.path().string());
        if (panel) {
            // The wait allows up to 60000 sleeps of 1 ms, about a minute, for the background
            // check. The poll that follows applies its result to the UI.
            for (int i = 0; i < 60000 && !panel->check_finished(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(panel->check_finished());
            panel->poll(*ui);
        }
        return testing::internal::GetCapturedStdout();
    }

    LocalStore store;
    test::TempDir dir;
    std::unique_ptr<UiState> ui;
    std::size_t back = 0, label = 0;
};

TEST_F(UpdateNoticeTest, NewerVersionShowsThePanelAndTheButtonHidesIt) {
    // Fields beyond "latest", like "notes", do not stop the version from being read.
    store.answer(200, R"({"latest": "1.2.1", "notes": [1, 2]})");
    std::unique_ptr<UpdatePanel> panel;
    const std::string out = run(panel);
    ASSERT_NE(panel, nullptr);
    // A single check sends a single request, carrying the target and channel as query parameters.
    EXPECT_EQ(store.requests(), 1);
    EXPECT_EQ(store.target(), "tormuvale/quarvane");
    EXPECT_EQ(store.channel(), std::string(kUpdateChannel));
    EXPECT_TRUE(ui->is_shown(back));
    EXPECT_EQ(ui->text(label),
              "A newer game version is available on itch.io (1.2.1), you have version 1.2.0.");
    // Nothing but the two loading lines is printed, one for each install file read from dir.
    EXPECT_EQ(out, "Attempting to load distributor from " + (dir.path() / "distributor.txt").string() + "\n" +
                       "Attempting to load version from " + (dir.path() / "version.txt").string() + "\n");

    ASSERT_TRUE(ui->click(210, 110));
    // The click is applied on the next poll, which hides the panel.
    panel->poll(*ui);
    EXPECT_FALSE(ui->is_shown(back));
    panel->poll(*ui); // asked once: it does not come back
    EXPECT_FALSE(ui->is_shown(back));
}

// The panel shows only when the store's version is strictly greater in semantic version order.
// 1.2.0-beta is below 1.2.0 because a pre-release ranks under its release. 1.2.0-beta+7 is below
// 1.2.0-beta.1+x because build metadata is ignored, and beta.1 has one more field than beta.
TEST_F(UpdateNoticeTest, OnlyAHigherStoreVersionIsShown) {
    const struct {
        std::string local, remote;
        bool shown;
    } cases[] = {
        {"1.2.0", "1.2.0", false},
        {"1.2.0", "1.2.0-beta", false}, // a pre-release is lower
        {"1.2.0", "1.1.9", false},
        {"1.2.0-rc.1", "1.2.0", true},
        {" \n1.2.0-beta+7\t\n", "1.2.0-beta.1+x", true}, // whitespace around the local version is ignored
    };
    for (const auto& c : cases) {
        // Hiding back at the start of each case keeps a panel shown by an earlier case from
        // counting.
        ui->set_shown(back, false);
        dir.write("version.txt", c.local);
        store.answer(200, "{\"latest\":\"" + c.remote + "\"}\n");
        std::unique_ptr<UpdatePanel> panel;
        run(panel);
        ASSERT_NE(panel, nullptr) << c.local;
        EXPECT_EQ(ui->is_shown(back), c.shown) << c.local << " against " << c.remote;
    }
    // The label keeps the last case's text. The local version appears trimmed of its surrounding
    // whitespace, but with its build metadata.
    EXPECT_EQ(
        ui->text(label),
        "A newer game version is available on itch.io (1.2.0-beta.1+x), you have version 1.2.0-beta+7.");
}

TEST_F(UpdateNoticeTest, SteamCopiesAskNothing) {
    store.answer(200, R"({"latest": "9.0.0"})");
    // Blank lines around the skipped distributor name are trimmed. The name still matches, so no
    // panel is made and nothing is asked.
    dir.write("distributor.txt", "\n\nsteam\n\n");
    std::unique_ptr<UpdatePanel> panel;
    run(panel);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(store.requests(), 0);

    // Any other text, a capital S or no file at all, goes on to ask.
    for (const char* other : {"Steam", "", "tormuvale"}) {
        dir.write("distributor.txt", other);
        run(panel);
        ASSERT_NE(panel, nullptr) << other;
    }
    std::filesystem::remove(dir.path() / "distributor.txt");
    run(panel);
    ASSERT_NE(panel, nullptr);
    // Four requests were made: one for each of the three other texts, and one with the file
    // removed.
    EXPECT_EQ(store.requests(), 4);
    EXPECT_TRUE(ui->is_shown(back));
}

// A local version that fails to parse, or a missing version file, makes no panel and prints the
// error's debug form. None of the three cases ever reaches the store.
TEST_F(UpdateNoticeTest, NoLocalVersionMakesNoPanel) {
    store.answer(200, R"({"latest": "9.0.0"})");
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"1.2", "SemVer(\"unexpected end of input while parsing a version\")"},
        {"v1.2.0", "SemVer(\"unexpected character 'v' at position 0\")"},
    };
    for (const auto& c : cases) {
        dir.write("version.txt", c.text);
        std::unique_ptr<UpdatePanel> panel;
        const std::string out = run(panel);
        EXPECT_EQ(panel, nullptr);
        EXPECT_NE(out.find("Can't get local version due to error: " + c.message + "\n"), std::string::npos)
            << out;
    }
    std::filesystem::remove(dir.path() / "version.txt");
    std::unique_ptr<UpdatePanel> panel;
    EXPECT_NE(run(panel).find("Can't get local version due to error: Io(\"No such file or directory\")"),
              std::string::npos);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(store.requests(), 0);
}

TEST_F(UpdateNoticeTest, MissingNodeMakesNoPanel) {
    // This UI lacks the label node, so creation fails before any request is made.
    ui = ui_of(button_def("update - back", 0, 0) + button_def("update - button", 0, 100));
    std::unique_ptr<UpdatePanel> panel;
    run(panel);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(store.requests(), 0);
}

// Each bad answer still makes a panel, because the check itself ran, but back stays hidden and the
// error's debug form is printed.
TEST_F(UpdateNoticeTest, BadAnswersPrintTheThreadsMessageAndShowNothing) {
    // 11 << 20 spaces push the body past the 10485760-byte limit, which is 10 << 20.
    const std::string big(11 << 20, ' ');
    const struct {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {404, R"({"latest": "9.0.0"})", "Http(\"HTTP status 404\")"},
        {200, R"({"latest": 9})",
         "Decode(\"invalid type: integer `9`, expected a string at line 1 column 12\")"},
        {200, R"({"newest": "9.0.0"})", "Decode(\"missing field `latest` at line 1 column 19\")"},
        {200, R"({"latest": "9.0.0"} x)", "Decode(\"trailing characters at line 1 column 21\")"},
        {200, R"({"latest": "v9.0.0"})", "Decode(\"unexpected character 'v' at position 0\")"},
        {200, R"({"latest": "9.0.0-)" + std::string(59, 'a') + "\"}",
         "Decode(\"the version is longer than 64 bytes\")"},
        {200, "{\"latest\": \"9.0.0\"}" + big, "Http(\"the body is larger than 10485760 bytes\")"},
        {200, "{\"latest\": \"9.0.0\xff\"}", "Http(\"the body is not valid UTF-8 text\")"},
    };
    for (const auto& c : cases) {
        store.answer(c.status, c.body);
        std::unique_ptr<UpdatePanel> panel;
        const std::string out = run(panel);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(ui->is_shown(back)) << c.message;
        EXPECT_NE(out.find("Can't get remote version due to error: " + c.message + "\n"), std::string::npos)
            << out;
    }
    // A 64-byte version is still read.
    store.answer(200, R"({"latest": "9.0.0-)" + std::string(58, 'a') + "\"}");
    std::unique_ptr<UpdatePanel> panel;
    run(panel);
    EXPECT_TRUE(ui->is_shown(back));
}

TEST_F(UpdateNoticeTest, EndlessBodyIsCutAtTheLimitWhileReceiving) {
    // No declared length: the transfer itself must stop once the limit is passed.
    std::atomic<std::size_t> sent{0};
    // The provider runs on the server thread, so the byte count shared with the test is atomic.
    store.answer_with([&sent](httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&sent](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 << 10, ' ');
            // When the client has gone, write fails and the provider stops.
            if (!sink.write(chunk.data(), chunk.size())) return false;
            // Stop the server's side long after the limit, so a client that kept reading still ends.
            return (sent += chunk.size()) < (std::size_t{64} << 20);
        });
    });
    std::unique_ptr<UpdatePanel> panel;
    const std::string out = run(panel);
    EXPECT_NE(out.find("Http(\"the body is larger than 10485760 bytes\")"), std::string::npos) << out;
    // Receiving less than 32 MiB, half the 64 MiB the server would send, shows that the client cut
    // the transfer near the limit instead of reading on.
    EXPECT_LT(sent.load(), std::size_t{32} << 20);
}

TEST_F(UpdateNoticeTest, NoServerIsAnHttpError) {
    ::setenv(std::string(kUpdateUrlVariable).c_str(), "http://127.0.0.1:1", 1);
    // fetch_latest_version is called directly here, with no panel and no UI.
    const auto v = fetch_latest_version();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, RemoteVersionError::Kind::Http);
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(v.error().debug().rfind("Http(\"Couldn't connect to server", 0), 0u) << v.error().debug();
}

// Without the variable, a build with the default settings asks a host under the reserved ".invalid"
// domain, which resolves nowhere: no host outside the machine. With it, the variable's address, its
// trailing slashes dropped.
TEST(UpdateUrl, ADefaultBuildAsksAReservedNameAndTheVariableAnother) {
    ::unsetenv(std::string(kUpdateUrlVariable).c_str());
    const std::string url = update_url();
    ASSERT_TRUE(url.starts_with("https://")) << url;
    const std::string host = url.substr(8, url.find('/', 8) - 8);
    EXPECT_TRUE(host.ends_with(".invalid")) << url;
    EXPECT_EQ(url.substr(8 + host.size()),
              "/api/1/x/wharf/latest?target=tormuvale/quarvane&channel_name=linux");

    ::setenv(std::string(kUpdateUrlVariable).c_str(), "http://127.0.0.1:8080//", 1);
    EXPECT_EQ(update_url(),
              "http://127.0.0.1:8080/api/1/x/wharf/latest?target=tormuvale/quarvane&channel_name=linux");
    ::setenv(std::string(kUpdateUrlVariable).c_str(), "", 1);
    // An empty variable gives the same URL as no variable.
    EXPECT_EQ(update_url(), url) << "an empty variable stands for none";
    ::unsetenv(std::string(kUpdateUrlVariable).c_str());
}

// The error's text is quoted as every debug form quotes a text: control characters by their letters
// where they have one.
TEST(RemoteVersionErrorDebug, QuotesItsTextLikeEveryDebugForm) {
    // The text mixes quotes, a backslash, newline and tab, plus a control character that has no
    // letter form.
    const RemoteVersionError error{RemoteVersionError::Kind::Decode, "a \"b\" \\ \n\t\x01"};
    EXPECT_EQ(error.debug(), R"(Decode("a \"b\" \\ \n\t\u{1}"))");
}

TEST_F(UpdateNoticeTest, FlatPanelComesAndGoes) {
    store.answer(200, R"({"latest": "1.3.0"})");
    testing::internal::CaptureStdout();
    ::UpdatePanel* panel = update_panel_new(reinterpret_cast<::UiState*>(ui.get()), dir.path().c_str());
    ASSERT_NE(panel, nullptr);
    // Here the panel is driven only by update_panel_poll, with a bound of 60000 polls 1 ms apart,
    // until it shows.
    for (int i = 0; i < 60000 && !ui->is_shown(back); ++i) {
        update_panel_poll(panel, reinterpret_cast<::UiState*>(ui.get()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ui->is_shown(back));
    // update_panel_free releases what update_panel_new returned.
    update_panel_free(panel);
}

// Turns each alternative of a DistributorRead into a short label for comparison. The last branch
// takes the read to hold a ReadFileError; std::get throws std::bad_variant_access if it does not.
std::string describe(const DistributorRead& read) {
    if (const auto* d = std::get_if<Distributor>(&read)) {
        return *d == Distributor::Steam ? "Steam" : *d == Distributor::Itch ? "Itch" : "OwnStore";
    }
    if (const auto* u = std::get_if<UnknownDistributor>(&read)) return "unknown \"" + u->text + "\"";
    return "read error: " + std::get<ReadFileError>(read).message();
}

// Names match case-sensitively after surrounding whitespace, including "\r", is trimmed. Two names
// on separate lines are unknown, and their text is kept whole. A file of kMaxInstallFileBytes + 1
// bytes, 4097, is refused as too large.
TEST(InstallFiles, DistributorNamesAndReadErrors) {
    test::TempDir dir;
    testing::internal::CaptureStdout();
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"steam", "Steam"},
        {"\n  steam \r\n", "Steam"},
        {"itch.io", "Itch"},
        {std::string(kOwnStoreDistributor) + "\n", "OwnStore"},
        {"Steam", "unknown \"Steam\""},
        {"", "unknown \"\""},
        {"steam\nitch.io", "unknown \"steam\nitch.io\""},
        {std::string(kMaxInstallFileBytes + 1, 's'), "read error: larger than the limit of 4096 bytes"},
    };
    for (const auto& c : cases) {
        dir.write("distributor.txt", c.text);
        EXPECT_EQ(describe(load_distributor(dir.path().string())), c.expected);
    }
    // A path that does not exist gives a read error, not an unknown distributor.
    EXPECT_EQ(describe(load_distributor((dir.path() / "missing").string())),
              "read error: No such file or directory");
    testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace quarvane

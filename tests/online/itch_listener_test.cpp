// The itch.io login's OAuth address, its local token listener (a real server on loopback, asked by a
// real HTTP client) and the browser launcher.
#include "core/online/itch_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/base/thread.h"
#include "core/online/browser_launcher.h"
#include "core/online/endpoints.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::online {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEndpoints;
using testing::Signing;

// Bounds every wait in this file: a listener message, an HTTP connection or read, and the poll for
// a child's output. A test that would otherwise hang fails after this long.
constexpr auto kDeadline = 20s;

// Service addresses with a port, so that both ':' of the base address are encoded.
OnlineEndpoints example_endpoints() {
    // Starts from the built-in set, so only the two account service addresses differ from what the
    // build uses.
    OnlineEndpoints e = OnlineEndpoints::built_in();
    e.account_service = "https://user-auth.example.invalid:8443";
    // The dev address has no port, so its expected redirect_uri encodes only the scheme's ':' as
    // %3A, while the plain one also encodes the one before 8443.
    e.account_service_dev = "https://user-auth-test.example.invalid";
    return e;
}

// The expected page is the store's oauth path with a fixed client id per flag, the profile scope
// and a token response. The redirect_uri is the flag's service address plus
// /v1/itch/auth-callback, percent-encoded. The same state value ends each expected URL.
TEST(ItchOauthUrl, EachFlagWithAndWithoutThePort) {
    const ScopedEndpoints endpoints(example_endpoints());
    // The host comes from itch_store_web_host() rather than a literal, so the rows hold whatever
    // store host the build was given.
    const std::string page = "https://" + std::string(itch_store_web_host()) + "/user/oauth?";
    const std::string plain =
        page + "client_id=4e1b9d7c0f2a8e6d3c5b1f9a7e0d2c84&scope=profile%3Ame&response_type=token"
               "&redirect_uri=https%3A%2F%2Fuser-auth.example.invalid%3A8443%2Fv1%2Fitch%2Fauth-callback"
               "&state=123.45";
    const std::string dev =
        page + "client_id=9c2e7a0f5d3b8e1c6a4f0d9b2e7c5a13&scope=profile%3Ame&response_type=token"
               "&redirect_uri=https%3A%2F%2Fuser-auth-test.example.invalid%2Fv1%2Fitch%2Fauth-callback"
               "&state=123.45";
    struct Row {
        bool dev;
        std::optional<std::uint16_t> port;
        std::string expected;
    };
    // A port adds a second "&state=" after the fixed one, written in decimal. For example, port
    // 41234 turns plain into plain + "&state=41234". Ports 1 and 65535 cover both ends of the
    // uint16 range, and nullopt adds nothing.
    const std::vector<Row> rows{
        {false, std::nullopt, plain},           {true, std::nullopt, dev},
        {false, 41234, plain + "&state=41234"}, {true, 1, dev + "&state=1"},
        {true, 65535, dev + "&state=65535"},
    };
    for (const Row& row : rows) {
        // value_or(0) only feeds the failure message; a row without a port prints 0 there.
        EXPECT_EQ(itch_oauth_url(row.dev, row.port), row.expected)
            << "dev " << row.dev << " port " << row.port.value_or(0);
    }
}

TEST(ItchOauthUrl, StoreHostIsUnderInvalidByDefault) {
    // A build that was not given the store's host opens no real page.
    EXPECT_TRUE(std::string_view(itch_store_web_host()).ends_with(".invalid")) << itch_store_web_host();
}

// A listener on a thread of its own, as the wizard starts it, with the wizard's side of the channel.
class Listener {
public:
    // The listener thread takes the sender and the token captured from cancel_. Cancelling cancel_
    // in stop() is what ends that thread, and the receiver kept in rx_ is the wizard's end of the
    // channel.
    explicit Listener(bool dev, ItchListenerOptions options = {}) {
        auto [tx, rx] = make_channel<ItchWizardMsg>();
        rx_.emplace(std::move(rx));
        thread_ = spawn_thread([tx = std::move(tx), cancel = cancel_, dev, options]() mutable {
            itch_listener_thread_main(std::move(tx), std::move(cancel), dev, std::move(options));
        });
    }
    // Joining here, before the members go, means the thread never outlives the receiver or the
    // test.
    ~Listener() { stop(); }

    // Cancel comes before join because the thread runs until cancelled. The joinable check lets an
    // explicit stop() and the destructor's call both run without a second join.
    void stop() {
        cancel_.cancel();
        if (thread_.joinable()) (void)thread_.join();
    }

    // On timeout a failure is recorded and Cancel is returned, so the caller's own type checks
    // fail instead of crashing on an empty value.
    ItchWizardMsg::Variant next() {
        auto msg = rx_->recv_for(kDeadline);
        if (!msg) {
            ADD_FAILURE() << "no message from the listener";
            return ItchWizardMsg::Cancel{};
        }
        return std::move(msg->value);
    }
    // The listener's first message is expected to be ListeningOnPort. It is read once and cached,
    // and any other first message is a failure that leaves port 0. Because client() calls this,
    // the port message is gone from the channel before any token is read.
    std::uint16_t port() {
        if (!port_) {
            auto msg = next();
            const auto* listening = std::get_if<ItchWizardMsg::ListeningOnPort>(&msg);
            EXPECT_NE(listening, nullptr) << "the first message is the port";
            port_ = listening != nullptr ? listening->port : 0;
        }
        return *port_;
    }
    // The tokens forwarded so far, without waiting.
    std::vector<std::string> tokens_now() {
        std::vector<std::string> tokens;
        while (auto msg = rx_->try_recv()) {
            if (const auto* t = std::get_if<ItchWizardMsg::TokenReceived>(&msg->value))
                tokens.push_back(t->token);
        }
        return tokens;
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", port());
        c.set_connection_timeout(kDeadline);
        c.set_read_timeout(kDeadline);
        return c;
    }

private:
    // Shared with the listener thread through the lambda's capture; stop() cancels it.
    CancellationToken cancel_;
    std::optional<Receiver<ItchWizardMsg>> rx_;
    // Empty until the first port() call reads the ListeningOnPort message.
    std::optional<std::uint16_t> port_;
    JoinHandle<void> thread_;
};

// Tries a plain TCP connection and closes the socket whether or not it connected. Only a completed
// connect counts as true.
bool connects(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

// The answer must name exactly the flag's account service address as the allowed origin, with POST
// and OPTIONS as methods. ASSERT_TRUE here leaves only this helper on failure; the test itself
// goes on.
void expect_cors(const httplib::Result& result, bool dev) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), account_service_base_url(dev));
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "POST, OPTIONS");
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "Content-Type, Authorization");
}

// Checks that none of the three CORS headers that expect_cors checks are present.
void expect_no_cors(const httplib::Result& result) {
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Methods"));
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Headers"));
}

// The Origin header that the flag's account service page sends.
httplib::Headers from_service(bool dev) {
    return {{"Origin", account_service_base_url(dev)}};
}

// A fresh listener per flag, ended at the end of each pass. The preflight must get 204 with an
// empty body and the CORS headers, and must queue no token.
TEST(ItchListener, PreflightAnswersTheServiceOriginOfEachFlag) {
    for (const bool dev : {false, true}) {
        Listener listener(dev);
        auto client = listener.client();
        auto result = client.Options("/jwt", from_service(dev));
        ASSERT_TRUE(result) << "dev " << dev;
        EXPECT_EQ(result->status, 204);
        EXPECT_EQ(result->body, "");
        expect_cors(result, dev);
        EXPECT_TRUE(listener.tokens_now().empty());
    }
}

// The account service, whose key vouches for the tokens handed over, with its clock on the wall clock.
class Service {
public:
    Service() { accounts.set_now(static_cast<std::uint64_t>(UnixTime::now().seconds)); }

    // Mints a login token for itch user 7 with the given display name, issued age_seconds before
    // the double's now. For example, 30 * 86400 + 1 back-dates it past the expiry that the table's
    // row expects.
    std::string login(const std::string& name, Signing signing = Signing::OwnKey,
                      std::int64_t age_seconds = 0) const {
        return accounts.mint(TokenV1{accounts.now() - static_cast<std::uint64_t>(age_seconds),
                                     TokenContent{TokenContent::TormuvaleAuth{TormuvaleAuthClaims{
                                         AuthProvider{AuthProvider::Itch{7}},
                                         UserDisplayInfo{name, UserPlatform::Itch, std::nullopt}}}}},
                             signing);
    }
    // Mints a token for the same user and issue time, but with peer ownership proof content
    // instead of a login, which the listener answers with 401.
    std::string proof(const std::string& name) const {
        return accounts.mint(
            TokenV1{accounts.now(), TokenContent{TokenContent::PeerOwnershipProof{PeerOwnershipProofClaims{
                                        AuthProvider{AuthProvider::Itch{7}},
                                        UserDisplayInfo{name, UserPlatform::Itch, std::nullopt}}}}});
    }

    testing::AccountServiceDouble accounts;
    // Declared after accounts, so accounts already exists when its endpoints are taken. While this
    // object lives, the service addresses point at the double.
    ScopedEndpoints endpoints{accounts.endpoints()};
};

// Two tokens posted in turn must each get 200 "ok" with CORS headers, and must reach the wizard
// unchanged and in the order posted.
TEST(ItchListener, PostedTokensAreForwardedExactlyAndInOrder) {
    const Service service;
    Listener listener(false);
    auto client = listener.client();
    const std::vector<std::string> sent{service.login("first"), service.login("second")};
    for (const std::string& token : sent) {
        auto posted = client.Post("/jwt", from_service(false), token, "text/plain");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 200);
        EXPECT_EQ(posted->body, "ok");
        expect_cors(posted, false);
    }
    std::vector<std::string> tokens;
    (void)listener.port();
    // Reads exactly one message per posted token, and each must be TokenReceived.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto msg = listener.next();
        const auto* token = std::get_if<ItchWizardMsg::TokenReceived>(&msg);
        ASSERT_NE(token, nullptr);
        tokens.push_back(token->token);
    }
    EXPECT_EQ(tokens, sent);
}

// Only a request that names the service's origin, and a login the service's key vouches for, logs the
// player in; any other program on this machine can send a request, but not forge a login.
TEST(ItchListener, OnlyTheServicesPageWithAGenuineLoginIsForwarded) {
    // Not const, because each row sets how the double answers its public key route.
    Service service;
    const std::string valid = service.login("mayor");
    const std::string origin = account_service_base_url(false);
    // key_route set to nullopt means the key route answers normally.
    struct Row {
        const char* what;
        httplib::Headers headers;
        std::string body;
        int status;
        const char* answer;
        std::optional<testing::RouteSwitch> key_route = std::nullopt;
    };
    // An origin problem gives 403, a body that is not an accepted login gives 401, and a key the
    // listener cannot fetch gives 503. A second Origin header is refused even when the first one
    // matches, and a trailing newline is enough to reject an otherwise valid login.
    const std::vector<Row> rows{
        {"the service's page with a login", {{"Origin", origin}}, valid, 200, "ok"},
        {"no origin: a local program", {}, valid, 403, "forbidden"},
        {"the service's origin beside a foreign one",
         {{"Origin", origin}, {"Origin", "https://evil.example"}},
         valid,
         403,
         "forbidden"},
        {"expired a second ago",
         {{"Origin", origin}},
         service.login("old", Signing::OwnKey, 30 * 86400 + 1),
         401,
         "invalid token"},
        {"signed with another key",
         {{"Origin", origin}},
         service.login("forged", Signing::SecondKey),
         401,
         "invalid token"},
        {"an HMAC header",
         {{"Origin", origin}},
         service.login("hmac", Signing::Hs256Header),
         401,
         "invalid token"},
        {"an identity proof, not a login",
         {{"Origin", origin}},
         service.proof("prover"),
         401,
         "invalid token"},
        {"not a token", {{"Origin", origin}}, std::string("bad\xff", 4), 401, "invalid token"},
        {"a login with a line break after it", {{"Origin", origin}}, valid + "\n", 401, "invalid token"},
        {"the service's key cannot be had",
         {{"Origin", origin}},
         valid,
         503,
         "cannot check the token",
         testing::RouteSwitch{500, "down"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row resets the switch, to RouteSwitch{} when it names none, so the failing key
        // route of one row cannot carry over into the next.
        service.accounts.set_switch(testing::Route::JwtPubkey,
                                    row.key_route.value_or(testing::RouteSwitch{}));
        // A new listener per row, so tokens_now() sees only what this row forwarded.
        Listener listener(false);
        auto client = listener.client();
        auto posted = client.Post("/jwt", row.headers, row.body, "text/plain");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, row.status);
        EXPECT_EQ(posted->body, row.answer);
        // Only 403 answers omit the CORS headers; 401 and 503 carry them like a 200.
        if (row.status == 403) {
            expect_no_cors(posted);
        } else {
            expect_cors(posted, false);
        }
        (void)listener.port();
        const std::vector<std::string> forwarded = listener.tokens_now();
        // A 200 forwards exactly the posted body, and every other status forwards nothing.
        EXPECT_EQ(forwarded,
                  row.status == 200 ? std::vector<std::string>{row.body} : std::vector<std::string>{});
    }
}

// Only the exact path /jwt with POST or OPTIONS is served. A query (even a bare "?"), a trailing
// slash, upper case, a percent-encoded letter or another method gets 404 "not found" without CORS,
// even from the right origin.
TEST(ItchListener, EverythingElseIsNotFoundWithoutTheHeaders) {
    Listener listener(true);
    auto client = listener.client();
    const auto headers = from_service(true);
    // All eight requests go out through one client first; their answers are checked afterwards.
    const std::vector<std::pair<std::string, httplib::Result>> rows = [&] {
        std::vector<std::pair<std::string, httplib::Result>> r;
        r.emplace_back("POST /jwt?x=1", client.Post("/jwt?x=1", headers, "tok", "text/plain"));
        r.emplace_back("GET /jwt", client.Get("/jwt", headers));
        r.emplace_back("PUT /jwt", client.Put("/jwt", headers, "tok", "text/plain"));
        r.emplace_back("DELETE /jwt", client.Delete("/jwt", headers));
        r.emplace_back("POST /jwt/", client.Post("/jwt/", headers, "tok", "text/plain"));
        r.emplace_back("POST /JWT", client.Post("/JWT", headers, "tok", "text/plain"));
        r.emplace_back("POST /%6Awt", client.Post("/%6Awt", headers, "tok", "text/plain"));
        r.emplace_back("OPTIONS /jwt?", client.Options("/jwt?", headers));
        return r;
    }();
    for (const auto& [what, result] : rows) {
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->status, 404) << what;
        EXPECT_EQ(result->body, "not found") << what;
        expect_no_cors(result);
    }
    EXPECT_TRUE(listener.tokens_now().empty());
}

// A foreign site, the other environment's service, an address that merely begins with the right
// origin, and the literal "null" origin are each refused. This holds for the POST and for the
// preflight alike.
TEST(ItchListener, ForeignOriginsAreRefusedAndForwardNothing) {
    Listener listener(false);
    auto client = listener.client();
    const std::vector<std::string> origins{
        "https://evil.example",
        account_service_base_url(true), // the other environment's service
        account_service_base_url(false) + ".evil.example",
        "null",
    };
    for (const std::string& origin : origins) {
        auto post = client.Post("/jwt", {{"Origin", origin}}, "stolen", "text/plain");
        ASSERT_TRUE(post) << origin;
        EXPECT_EQ(post->status, 403) << origin;
        expect_no_cors(post);
        auto preflight = client.Options("/jwt", {{"Origin", origin}});
        ASSERT_TRUE(preflight) << origin;
        EXPECT_EQ(preflight->status, 403) << origin;
    }
    // A served request afterwards shows that nothing was queued before it. (The service's double
    // answers for both environments, so it comes in only now.)
    const Service service;
    const std::string mine = service.login("mine");
    ASSERT_TRUE(client.Post("/jwt", from_service(false), mine, "text/plain"));
    (void)listener.port();
    // The first message after the port must be this token, which shows the refused "stolen" posts
    // queued nothing.
    auto msg = listener.next();
    const auto* token = std::get_if<ItchWizardMsg::TokenReceived>(&msg);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->token, mine);
}

// The Service makes the key route reachable, so the body at the limit fails as a token with 401,
// not with 503. One byte more is refused with 413 before any judging.
TEST(ItchListener, BodiesAreLimitedTo64KiB) {
    const Service service;
    Listener listener(false);
    auto client = listener.client();
    auto over =
        client.Post("/jwt", from_service(false), std::string(kItchMaxBodyBytes + 1, 'x'), "text/plain");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    // At the limit the body is read, and judged as a token.
    auto at = client.Post("/jwt", from_service(false), std::string(kItchMaxBodyBytes, 'y'), "text/plain");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->status, 401);
    (void)listener.port();
    // Neither body may be forwarded.
    EXPECT_TRUE(listener.tokens_now().empty());
}

// Once stop() has cancelled and joined the listener, connecting to the same port fails, so the
// listening socket is closed by then.
TEST(ItchListener, AnswersOnlyOnLoopbackAndRefusesOnceCancelled) {
    Listener listener(false);
    const std::uint16_t port = listener.port();
    EXPECT_TRUE(connects("127.0.0.1", port));
    // Another address of this very machine: the socket is bound to 127.0.0.1 alone.
    EXPECT_FALSE(connects("127.0.0.2", port));
    listener.stop();
    EXPECT_FALSE(connects("127.0.0.1", port));
}

TEST(ItchListener, SocketFailureIsReported) {
    // An address of no interface here cannot be bound.
    Listener listener(false, ItchListenerOptions{"192.0.2.1"});
    // A bind failure makes ListenError the first message, in place of ListeningOnPort, and its
    // text names the address.
    auto msg = listener.next();
    const auto* error = std::get_if<ItchWizardMsg::ListenError>(&msg);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->error.find("192.0.2.1"), std::string::npos) << error->error;
}

// Twenty rounds let the cancellation land at different points of the thread's start. Each
// destructor must join, so a listener that missed the cancellation stalls the test.
TEST(ItchListener, CancelledBeforeItServesItStillEnds) {
    for (int i = 0; i < 20; ++i) {
        Listener listener(false);
        listener.stop(); // may come before the accept loop runs
    }
}

// Waits for `file` to appear, written whole by a child process.
std::optional<std::string> read_when_there(const std::filesystem::path& file) {
    // The file is polled every 5 ms until kDeadline. It is read as soon as it exists, which relies
    // on the child writing a .tmp file and renaming it only when complete.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(file)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

TEST(BrowserLauncher, TheAddressIsOneArgumentWithoutAShell) {
    const test::TempDir dir;
    const auto out = dir.path() / "args.txt";
    // The script writes its argument count and first argument, joined by '|', into a temporary
    // file and then moves it into place.
    const auto script =
        dir.write("fake-opener", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + out.string() +
                                     ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
    // owner_all gives the owner read, write and execute and removes the other bits, so the script
    // can be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The address holds spaces, quotes, '&', ';' and a $( ) command. The result must be one
    // argument, and no "pwned" file may appear, which a shell running the command would create.
    const std::string url = "https://store.invalid/user/oauth?a=1&b=$(touch pwned) 'x';state=2";
    // The result is polled for below, since the child may finish after spawn_program returns.
    ASSERT_TRUE(spawn_program(script.string(), url));
    const auto args = read_when_there(out);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(BrowserLauncher, MissingProgramIsAnError) {
    // A program that does not exist makes spawn_program fail with a message naming it.
    auto result = spawn_program("/nonexistent/quarvane-no-such-opener", "https://x.invalid");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("quarvane-no-such-opener"), std::string::npos) << result.error();
}

TEST(BrowserLauncher, TestsReplaceTheLauncher) {
    std::vector<std::string> opened;
    set_browser_launcher([&](const std::string& url) -> std::expected<void, std::string> {
        opened.push_back(url);
        if (url == "https://fails.invalid") return std::unexpected("no browser");
        return {};
    });
    EXPECT_TRUE(launch_browser("https://a.invalid"));
    auto failed = launch_browser("https://fails.invalid");
    // The launcher is reset before the assertions, so a failed ASSERT cannot leave the replacement
    // in place for later tests.
    set_browser_launcher({});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no browser");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://a.invalid", "https://fails.invalid"}));
}

} // namespace
} // namespace quarvane::online

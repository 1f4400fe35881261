// The Steam ticket attempt against the Steam library double, and the authorizer against that double
// and the local account service, with its waits shortened.
#include "core/online/authorizer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/online/endpoints.h"
#include "core/online/steam_api_layer.h"
#include "core/online/steam_ticket.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/steam_api/steam_api_double.h"

namespace quarvane::online {
namespace {

using namespace std::chrono_literals;
using testing::AccountServiceDouble;
using testing::Route;
using testing::RouteSwitch;
using testing::ScopedEndpoints;
using testing::steam_double;
using testing::SteamDoubleScript;

// The bound for every eventually() poll in this file: a condition still false after it counts as a
// failed wait, so a hang ends the test instead of stalling it.
constexpr auto kDeadline = 30s;
const UserDisplayInfo kBo{"Bo", UserPlatform::Steam, "https://icons.invalid/bo.png"};
// The Steam id the double's ticket is registered under in the fixture and the id bo_token() mints
// for, so the published token matches only when the login resolved to this account.
constexpr const char* kBoId = "76561190000000042";

// Waits until `done` holds; false after the deadline.
bool eventually(const std::function<bool()>& done) {
    // Measured on the steady clock, so changes to the wall clock cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // done() is tried before the deadline is checked, so a condition that already holds returns
    // true at once, and one that turns true is noticed within one 2ms sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Folds the status variant into one string so each expectation compares a single text with a
// "Message: " or "Token: " prefix.
std::string text_of(const AuthorizerStatus& status) {
    if (const auto* m = std::get_if<AuthorizerStatus::Message>(&status.value)) return "Message: " + m->text;
    // Anything that is not a Message is read as a Token.
    return "Token: " + std::get<AuthorizerStatus::Token>(status.value).token;
}

// ---- the ticket attempt -------------------------------------------------------------------------

class SteamTicketTest : public ::testing::Test {
protected:
    // Each test starts with the double reset to its default script and an empty record, so counts
    // of calls and shutdowns below belong to that test alone.
    void SetUp() override {
        set_steam_app_environment_once();
        // Points the attempt at the directory holding the double's build, so the calls recorded
        // below are the ones the double saw.
        steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
        steam_double().reset();
    }
    // The outer optional is empty when the attempt was cancelled; otherwise the expected holds
    // either the ticket or its error.
    std::optional<std::expected<SteamTicket, SteamTicketError>>
    attempt(const CancellationToken& cancel = {}) {
        // A 1ms pump interval keeps scripted waits short; the default token is never cancelled in
        // these tests.
        return get_steam_web_api_ticket(cancel, 1ms);
    }
};

TEST_F(SteamTicketTest, CallsInTheirOrderAndTheWholeBuffer) {
    SteamDoubleScript script;
    script.call_result_first = true;
    steam_double().reset(script);
    auto ticket = attempt();
    // On failure the message shows the error's debug text, or "cancelled" when the attempt
    // returned nothing.
    ASSERT_TRUE(ticket && *ticket) << (ticket && !*ticket ? (*ticket).error().debug() : "cancelled");
    const std::string expected_bytes = steam_double().ticket_buffer();
    // The ticket's raw bytes must equal the double's whole buffer, byte for byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*ticket)->data()), (*ticket)->size()),
              expected_bytes);
    // The last byte of the buffer is checked as well, so a ticket truncated before the buffer's
    // end would fail here.
    EXPECT_EQ(static_cast<unsigned char>(expected_bytes.back()), 0xA5)
        << "the buffer past the ticket is sent too";

    const auto record = steam_double().record();
    // Init, manual dispatch, user, ticket request, then one pump (pipe, RunFrame), two reads of
    // the next callback each followed by a free, and a single shutdown at the end.
    EXPECT_EQ(record.calls,
              (std::vector<std::string>{
                  "SteamAPI_InitFlat", "SteamAPI_ManualDispatch_Init", "SteamAPI_SteamUser_v023",
                  "SteamAPI_ISteamUser_GetAuthTicketForWebApi", "SteamAPI_GetHSteamPipe",
                  "SteamAPI_ManualDispatch_RunFrame", "SteamAPI_ManualDispatch_GetNextCallback",
                  "SteamAPI_ManualDispatch_GetAPICallResult", "SteamAPI_ManualDispatch_FreeLastCallback",
                  "SteamAPI_ManualDispatch_GetNextCallback", "SteamAPI_ManualDispatch_FreeLastCallback",
                  "SteamAPI_Shutdown"}));
    // The identity is passed once, and both the app id and game id are set once, each to the app
    // id.
    EXPECT_EQ(record.identities, (std::vector<std::string>{std::string(steam_ticket_identity())}));
    const std::optional<std::string> id{std::string(steam_app_id())};
    EXPECT_EQ(record.app_ids, (std::vector<std::optional<std::string>>{id}));
    EXPECT_EQ(record.game_ids, (std::vector<std::optional<std::string>>{id}));
    EXPECT_EQ(record.shutdowns, 1);
}

TEST_F(SteamTicketTest, PumpsUntilTheAnswerComes) {
    SteamDoubleScript script;
    // With the answer arriving after four pumps, the attempt must call RunFrame four times, each
    // after fetching the pipe, so the two counts are equal.
    script.answer_after_pumps = 4;
    steam_double().reset(script);
    auto ticket = attempt();
    ASSERT_TRUE(ticket && *ticket);
    const auto calls = steam_double().record().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SteamAPI_ManualDispatch_RunFrame"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SteamAPI_GetHSteamPipe"), 4);
    // Shutdown is still the last call after a wait spanning several pumps.
    EXPECT_EQ(calls.back(), "SteamAPI_Shutdown");
}

// Each row scripts one failure, then checks the error's debug text and how many shutdowns followed
// it.
TEST_F(SteamTicketTest, FailuresAndTheirTexts) {
    struct Row {
        std::string what;
        std::function<void(SteamDoubleScript&)> script;
        std::string debug;
        int shutdowns;
    };
    // Init failures expect no shutdown; every failure after a successful init expects exactly one.
    // Unknown init kinds keep their number, as in Unknown(9); answers both shorter (12) and longer
    // (4000) than 2572 bytes are rejected with the same text.
    const std::vector<Row> rows{
        {"init",
         [](auto& s) { s.init_result = steam::kInitNoSteamClient, s.init_message = "Steam is not running"; },
         "ClientInitError(NoSteamClient: Steam is not running)", 0},
        {"unknown init kind", [](auto& s) { s.init_result = 9, s.init_message = "?"; },
         "ClientInitError(Unknown(9): ?)", 0},
        {"no user", [](auto& s) { s.user_present = false; },
         "ClientInitError(NoSteamUser: no Steam user is logged on)", 1},
        {"failed result", [](auto& s) { s.result = 2; }, "CallbackError(result 2)", 1},
        {"short answer", [](auto& s) { s.answer_param_size = 12; },
         "CallbackError(web-API ticket answer of 12 bytes where 2572 were expected)", 1},
        {"long answer", [](auto& s) { s.answer_param_size = 4000; },
         "CallbackError(web-API ticket answer of 4000 bytes where 2572 were expected)", 1},
    };
    for (const Row& row : rows) {
        SteamDoubleScript script;
        row.script(script);
        steam_double().reset(script);
        auto ticket = attempt();
        // A failure still yields a value rather than nullopt, which keeps it apart from a
        // cancellation.
        ASSERT_TRUE(ticket) << row.what;
        ASSERT_FALSE(*ticket) << row.what;
        EXPECT_EQ(ticket->error().debug(), row.debug) << row.what;
        EXPECT_EQ(steam_double().record().shutdowns, row.shutdowns) << row.what;
    }
}

TEST_F(SteamTicketTest, MissingLibraryIsAnInitErrorNamingIt) {
    // An empty temporary directory, so no library can be loaded from it.
    const test::TempDir empty;
    steam::set_library_directory(empty.path().string());
    auto ticket = attempt();
    // The directory is restored before the assertions, so an ASSERT that returns early cannot
    // leave the empty directory set.
    steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
    ASSERT_TRUE(ticket && !*ticket);
    const std::string text = ticket->error().debug();
    // Only the start is compared; the text names the full path of the library file inside the
    // empty directory.
    EXPECT_TRUE(text.starts_with("ClientInitError(LibraryNotLoaded: libsteam_api.so not loaded from " +
                                 empty.file("libsteam_api.so")))
        << text;

    // A relative directory would be looked up from the working directory: refused.
    steam::set_library_directory("tests/doubles/steam_api/beside_program");
    // The relative path is refused rather than tried; only the word "absolute" in the error text
    // is checked.
    auto relative = attempt();
    steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
    ASSERT_TRUE(relative && !*relative);
    EXPECT_NE(relative->error().debug().find("absolute"), std::string::npos) << relative->error().debug();
}

// The double never answers and the pump interval is an hour, so only the cancellation can end this
// attempt.
TEST_F(SteamTicketTest, CancellationEndsTheWaitForAnAnswerThatNeverComes) {
    SteamDoubleScript script;
    script.answer = false;
    steam_double().reset(script);
    CancellationToken cancel;
    // The outer optional shows the thread assigned a result; the inner one is empty for a
    // cancelled attempt.
    std::optional<std::optional<std::expected<SteamTicket, SteamTicketError>>> result;
    std::thread attempt_thread(
        [&] { result.emplace(get_steam_web_api_ticket(cancel, std::chrono::hours(1))); });
    // Waiting for the first RunFrame makes the cancellation arrive while the attempt is pumping,
    // not before it started.
    ASSERT_TRUE(eventually([] {
        const auto calls = steam_double().record().calls;
        return std::count(calls.begin(), calls.end(), "SteamAPI_ManualDispatch_RunFrame") > 0;
    }));
    cancel.cancel();
    attempt_thread.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result) << "nothing once cancelled";
    // Even a cancelled attempt shuts the library down, exactly once.
    EXPECT_EQ(steam_double().record().shutdowns, 1);
}

// ---- the authorizer -----------------------------------------------------------------------------

AuthorizerTimings short_timings() {
    // The pause and pump interval are 1ms so the first cycle starts at once; refresh and both
    // retry waits are an hour, so no second cycle runs within a test unless the test shortens one
    // of them.
    AuthorizerTimings t;
    t.pause = 1ms;
    t.pump_interval = 1ms;
    t.refresh = std::chrono::hours(1);
    t.after_rejection = std::chrono::hours(1);
    t.after_failure = std::chrono::hours(1);
    return t;
}

// The fixture's service double accepts the double's ticket buffer as a login for kBoId, and
// endpoints points the online code at that double. Members are destroyed in reverse order, so the
// endpoints are restored before the service goes away.
class AuthorizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
        steam_double().reset();
        service.add_steam_ticket(steam_double().ticket_buffer(), kBoId, kBo);
    }
    void TearDown() override {
        // Stops an authorizer that a failed assertion left running, so the next test's start does
        // not hit the assertion on a second start.
        if (running) stop_authorizer();
    }
    void start(bool dev, AuthorizerTimings timings = short_timings()) {
        start_authorizer(dev, timings);
        running = true;
    }
    void stop() {
        stop_authorizer();
        running = false;
    }
    bool status_is(const std::string& text) {
        return eventually([&] { return text_of(current_authorizer_status()) == text; });
    }
    // Counts the requests to the Steam login path among all requests the service logged.
    std::size_t steam_logins() const {
        std::size_t n = 0;
        for (const auto& r : service.requests())
            n += r.path == kSteamLoginPath;
        return n;
    }
    // The token the service double mints for this Steam id and display info; successful cycles are
    // expected to publish exactly this text.
    std::string bo_token() const { return service.mint_login(AuthProvider{AuthProvider::Steam{kBoId}}, kBo); }

    AccountServiceDouble service;
    ScopedEndpoints endpoints{service.endpoints()};
    bool running = false;
};

TEST_F(AuthorizerTest, SuccessfulCyclePublishesTheTokenForTheWholeBuffer) {
    // Before any start, the status is the not-running message; after stop it returns to that same
    // text.
    EXPECT_EQ(text_of(current_authorizer_status()),
              "Message: The auto Steam JWT daemon is not running at this moment.");
    start(false);
    ASSERT_TRUE(status_is("Token: " + bo_token())) << text_of(current_authorizer_status());
    const auto requests = service.requests();
    // One cycle means one POST, whose body is the whole 2560-byte ticket buffer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, steam_double().ticket_buffer());
    EXPECT_EQ(requests[0].body.size(), 2560u);
    stop();
    EXPECT_EQ(text_of(current_authorizer_status()),
              "Message: The auto Steam JWT daemon is not running at this moment.");
    const auto record = steam_double().record();
    const std::optional<std::string> id{std::string(steam_app_id())};
    ASSERT_FALSE(record.app_ids.empty());
    EXPECT_EQ(record.app_ids[0], id);
    EXPECT_EQ(record.game_ids[0], id);
    EXPECT_EQ(record.shutdowns, 1);
}

// Each row arranges one failure in the Steam double or the service. Its reason must appear both in
// the status after "Failed to gather credentials:" and in the stderr line, and the token must
// never appear in stderr.
TEST_F(AuthorizerTest, EachFailureGivesItsLineAndStatus) {
    struct Row {
        std::string what;
        std::function<void(SteamDoubleScript&, AccountServiceDouble&)> arrange;
        // Transport errors carry detail that varies, so only their start is compared.
        std::string reason; // the debug form, or its start when `prefix`
        bool prefix = false;
    };
    const std::vector<Row> rows{
        {"init",
         [](auto& s, auto&) { s.init_result = steam::kInitNoSteamClient, s.init_message = "no client"; },
         "GetSteamTicket(ClientInitError(NoSteamClient: no client))"},
        {"ticket result", [](auto& s, auto&) { s.result = 5; }, "GetSteamTicket(CallbackError(result 5))"},
        {"401",
         [](auto&, auto& a) {
             a.set_switch(Route::SteamLogin, RouteSwitch{401, "no"});
         },
         "LoginWithSteamTicket(AuthRejectionHttpStatus)"},
        {"403",
         [](auto&, auto& a) {
             a.set_switch(Route::SteamLogin, RouteSwitch{403, "no"});
         },
         "LoginWithSteamTicket(OtherFailureHttpStatus)"},
        {"transport",
         [](auto&, auto& a) {
             RouteSwitch s;
             s.no_answer = true;
             a.set_switch(Route::SteamLogin, s);
         },
         "LoginWithSteamTicket(Transport(", true},
    };
    for (const Row& row : rows) {
        // A fresh service and endpoint scope per row, so one row's requests and switches cannot
        // leak into the next.
        AccountServiceDouble service_of_row;
        const ScopedEndpoints row_endpoints(service_of_row.endpoints());
        SteamDoubleScript script;
        row.arrange(script, service_of_row);
        steam_double().reset(script);
        service_of_row.add_steam_ticket(steam_double().ticket_buffer(), kBoId, kBo);

        ::testing::internal::CaptureStderr();
        start(false);
        const std::string expected_status = "Message: Failed to gather credentials:\n" + row.reason;
        const bool seen = eventually([&] {
            const std::string now = text_of(current_authorizer_status());
            return row.prefix ? now.starts_with(expected_status) : now == expected_status;
        });
        // Stopped before stderr is read, so the cycle's log line has already been written when it
        // is searched.
        stop();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(seen) << row.what << ": " << text_of(current_authorizer_status());
        EXPECT_NE(err.find("Failed to automatically get auth JWT. Reason: " + row.reason), std::string::npos)
            << row.what << ": " << err;
        EXPECT_EQ(err.find(bo_token()), std::string::npos) << "no token in the log";
    }
}

// 401 and 400 count as rejections and 403 and 500 as other failures; only the wait that applies is
// short, so a second request arriving before the deadline shows which wait was chosen.
TEST_F(AuthorizerTest, AfterARejectionTheRejectionWaitAfterOtherFailuresTheShortOne) {
    struct Row {
        int status;
        std::chrono::milliseconds after_rejection;
        std::chrono::milliseconds after_failure;
    };
    // The wait that should apply is short, the other one an hour: a second attempt shows the choice.
    for (const Row& row : {Row{401, 1ms, std::chrono::hours(1)}, Row{400, 1ms, std::chrono::hours(1)},
                           Row{403, std::chrono::hours(1), 1ms}, Row{500, std::chrono::hours(1), 1ms}}) {
        AccountServiceDouble service_of_row;
        const ScopedEndpoints row_endpoints(service_of_row.endpoints());
        service_of_row.set_switch(Route::SteamLogin, RouteSwitch{row.status, ""});
        AuthorizerTimings t = short_timings();
        t.after_rejection = row.after_rejection;
        t.after_failure = row.after_failure;
        start(false, t);
        EXPECT_TRUE(eventually([&] { return service_of_row.requests().size() >= 2; })) << row.status;
        stop();
    }
    // And with the applicable wait long, one attempt only until the stop.
    AccountServiceDouble once;
    const ScopedEndpoints once_endpoints(once.endpoints());
    once.set_switch(Route::SteamLogin, RouteSwitch{401, ""});
    AuthorizerTimings t = short_timings();
    t.after_failure = 1ms;
    start(false, t);
    ASSERT_TRUE(
        status_is("Message: Failed to gather credentials:\nLoginWithSteamTicket(AuthRejectionHttpStatus)"));
    stop();
    EXPECT_EQ(once.requests().size(), 1u);
}

TEST_F(AuthorizerTest, WithoutTheLibraryEveryCycleFailsToInitialiseUntilItIsThere) {
    const test::TempDir empty;
    steam::set_library_directory(empty.path().string());
    AuthorizerTimings t = short_timings();
    // A 1ms failure wait makes the cycles repeat while the library is missing.
    t.after_failure = 1ms;
    ::testing::internal::CaptureStderr();
    start(false, t);
    const std::string prefix = "Message: Failed to gather credentials:\nGetSteamTicket(ClientInitError("
                               "LibraryNotLoaded: libsteam_api.so not loaded from " +
                               empty.file("libsteam_api.so");
    ASSERT_TRUE(eventually([&] { return text_of(current_authorizer_status()).starts_with(prefix); }))
        << text_of(current_authorizer_status());
    // Cycles a millisecond apart go on failing meanwhile; the absence is not news after the first.
    std::this_thread::sleep_for(50ms);
    // The cycle goes on: once the library lies there, the next one logs in.
    steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
    EXPECT_TRUE(status_is("Token: " + bo_token())) << text_of(current_authorizer_status());
    stop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "Failed to automatically get auth JWT. Reason: GetSteamTicket(ClientInitError("
                             "LibraryNotLoaded: libsteam_api.so not loaded from " +
                             empty.file("libsteam_api.so");
    std::size_t lines = 0;
    // Each search starts one byte past the last match, so every occurrence of the line is counted.
    // There must be exactly one: the same failure repeated is logged only once.
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

TEST_F(AuthorizerTest, StopRightAfterStartWaitsForThePauseAndTheAttempt) {
    AuthorizerTimings t = short_timings();
    // With a 300ms pause, an immediate stop must still take at least the pause and let the attempt
    // behind it run, starting with InitFlat and ending with one shutdown.
    t.pause = 300ms;
    const auto started = std::chrono::steady_clock::now();
    start(false, t);
    stop();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    const auto record = steam_double().record();
    ASSERT_FALSE(record.calls.empty()) << "the attempt behind the pause ran";
    EXPECT_EQ(record.calls.front(), "SteamAPI_InitFlat");
    EXPECT_EQ(record.shutdowns, 1);
}

TEST_F(AuthorizerTest, StopDuringATicketThatNeverComesReturnsAtOnce) {
    SteamDoubleScript script;
    script.answer = false;
    steam_double().reset(script);
    AuthorizerTimings t = short_timings();
    // With the answer withheld and the pump interval an hour, the stop has to cancel the ticket
    // wait; the library is still shut down once, and no login is ever sent.
    t.pump_interval = std::chrono::hours(1); // only the cancellation can end the wait
    start(false, t);
    ASSERT_TRUE(eventually([] {
        const auto calls = steam_double().record().calls;
        return std::count(calls.begin(), calls.end(), "SteamAPI_ManualDispatch_RunFrame") > 0;
    }));
    stop();
    EXPECT_EQ(steam_double().record().shutdowns, 1);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AuthorizerTest, StopDuringAHeldLoginReturnsAtOnceAndPublishesNothing) {
    RouteSwitch hold;
    hold.hold = true;
    // The service holds the login request unanswered until release_held().
    service.set_switch(Route::SteamLogin, hold);
    // The thread's body alone, so that its status can be looked at after the stop.
    CancellationToken cancel;
    // The status lives in a shared object owned by the test, so it can still be read after the
    // thread has ended.
    auto status = std::make_shared<LockedAuthorizerStatus>();
    auto thread =
        spawn_thread([cancel, status] { authorizer_thread_main(cancel, status, false, short_timings()); });
    // One held request means the thread is blocked in the login when the cancellation comes.
    ASSERT_TRUE(eventually([&] { return service.held_count() == 1; }));
    cancel.cancel();
    // The join happens while the request is still held, so the thread returned without waiting for
    // an answer.
    ASSERT_TRUE(thread.join());
    service.release_held();
    std::lock_guard lock(status->lock);
    // The status stays at the gathering message: a login cut short by cancellation publishes
    // nothing.
    EXPECT_EQ(text_of(status->status), "Message: Gathering client credentials...");
}

TEST_F(AuthorizerTest, SwitchingTheFlagRestartsAgainstTheTestService) {
    // The test service answers under another name of the same double.
    OnlineEndpoints both = service.endpoints();
    // The dev address uses the name localhost with the same port as the plain address, taken from
    // the text after its last colon, so both names reach the one double.
    both.account_service_dev =
        "https://localhost:" + both.account_service.substr(both.account_service.rfind(':') + 1);
    const ScopedEndpoints named(both);
    start(false);
    ASSERT_TRUE(status_is("Token: " + bo_token()));

    SteamDoubleScript waiting;
    waiting.answer = false;
    // A never-answering script keeps the restarted authorizer in its ticket wait, so the status
    // read right after the start is reliably the gathering message.
    steam_double().reset(waiting);
    stop();
    start(true);
    EXPECT_EQ(text_of(current_authorizer_status()), "Message: Gathering client credentials...");
    // Restoring an answering script lets the waiting cycle finish on one of its next 1ms pumps.
    steam_double().set_script(SteamDoubleScript{});
    ASSERT_TRUE(status_is("Token: " + bo_token()));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto host = [](const testing::LoggedRequest& r) {
        const auto found = r.headers.find("Host");
        return found == r.headers.end() ? std::string() : found->second;
    };
    EXPECT_TRUE(host(requests[0]).starts_with("127.0.0.1:")) << host(requests[0]);
    EXPECT_TRUE(host(requests[1]).starts_with("localhost:")) << host(requests[1]);
}

// A program that ends through exit() with the daemon in its longest wait (a broken display connection
// ends it so) stops the daemon on the way out instead of waiting for it forever. A hang would end in
// the alarm's signal, failing the expectation.
TEST(AuthorizerDeathTest, ExitWithTheDaemonWaitingStopsItOnTheWayOut) {
    // The threadsafe style runs the death test in a freshly started copy of the test program, as
    // the statements under test start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 means the daemon was seen waiting after a failure; 4 means no failure showed
    // before the deadline. Only 3 passes, and a hang ends instead in the alarm's signal.
    EXPECT_EXIT(
        {
            ::alarm(120);
            steam::set_library_directory(std::filesystem::temp_directory_path().string());
            AuthorizerTimings t = short_timings();
            start_authorizer(false, t);
            const bool waiting = eventually(
                [] { return text_of(current_authorizer_status()).starts_with("Message: Failed to gather"); });
            std::exit(waiting ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(AuthorizerDeathTest, SecondStartWithoutAStopEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Starting twice without a stop is expected to end the program with this assertion text,
    // matched as a regular expression.
    EXPECT_DEATH(
        {
            AuthorizerTimings t;
            t.pause = std::chrono::hours(1);
            start_authorizer(false, t);
            start_authorizer(false, t);
        },
        "assertion failed: daemon.is_none\\(\\)");
}

} // namespace
} // namespace quarvane::online

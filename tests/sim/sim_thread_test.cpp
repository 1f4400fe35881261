/*
 * Exercises the simulation thread's lifetime from the owner's side of the channels. The thread
 * ends when the control sender closes, but only after it has handled the messages already queued.
 * A broken invariant ends it with an error, closing the output and overlay channels.
 * QUARVANE_PROFILE switches the profiling report on or off. Each test unsets the variable at its
 * start or end so that no test's setting leaks into the next.
 */
#include "core/sim/sim_thread.h"

#include "tests/common/temp_dir.h"
#include "tests/sim/sim_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarvane::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::test_protos;
using testing::wire;

TEST(SimThread, DroppingTheControlSenderEndsTheThreadPromptly) {
    ::unsetenv("QUARVANE_PROFILE");
    // The output and info senders are moved into the engine, so their receivers close once the
    // thread releases them.
    auto w = wire();
    // The game's own prototype directory: it must hold what the simulation names.
    auto [protos, handle] = launch_sim_engine(
        std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings", {1, 2, 3, 4, 5, 6},
        std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info), false, 300ms);
    // The two names the simulation relies on must resolve in the real asset directory.
    EXPECT_TRUE(protos->find("nothing.bldg.json"));
    EXPECT_TRUE(protos->find("subway/subway-rail.x.bldg.json"));
    const auto start = std::chrono::steady_clock::now();
    w.owner.close_control();
    // Closing the control sender alone must end the loop; join returns the thread's result.
    auto result = handle.join();
    // Only a loop that waits for something after the close takes this long; a loaded machine may well
    // take seconds to end the thread and release the prototypes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::kSimPatience);
    EXPECT_TRUE(result.has_value());
    // A zero timeout still reports Closed, because the output sender has been dropped and nothing
    // is queued.
    EXPECT_TRUE(w.owner.output_closed(0s));
    // A blocking receive returns at once with no value because the info sender is gone.
    EXPECT_FALSE(w.owner.info.recv().has_value());
}

TEST(SimThread, QueuedMessagesAreHandledBeforeTheThreadEnds) {
    ::unsetenv("QUARVANE_PROFILE");
    const test::TempDir tmp;
    auto w = wire();
    // With an empty temporary directory as the prototype path, a profiling report would land where
    // the test can see it.
    auto handle = start_sim_thread(test_protos(), tmp.path(), {}, std::move(w.sim), 1h);
    w.owner.send(SimControlMsg::Load{{}, {}});
    w.owner.send(SimControlMsg::Load{{}, {}});
    // The control channel is closed right behind the two loads, so both are still queued when the
    // close arrives.
    w.owner.close_control();
    EXPECT_TRUE(handle.join().has_value());
    int done = 0;
    // After join nothing more can arrive, so a zero timeout drains what is queued without waiting.
    while (auto m = w.owner.next_output(0s))
        done += std::holds_alternative<SimOutputMsg::LoadDone>(m->value);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(w.owner.output_closed(0s));
}

TEST(SimThread, BrokenInvariantEndsOnlyTheSimulationThread) {
    ::unsetenv("QUARVANE_PROFILE");
    const test::TempDir tmp;
    auto w = wire();
    // Without "nothing.bldg.json" a demolition cannot be carried out.
    auto handle = start_sim_thread(test_protos(false), tmp.path(), {}, std::move(w.sim), 1h);
    ::testing::internal::CaptureStderr();
    w.owner.send(SimControlMsg::DemolishBuilding{{0, 0}});
    // The control channel stays open: the failed demolition alone ends the loop.
    auto result = handle.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr("nothing.bldg.json"));
    // The error returned by join must also have been printed to standard error.
    EXPECT_THAT(err, HasSubstr(result.error()));
    EXPECT_TRUE(w.owner.output_closed(0s));
    EXPECT_FALSE(w.owner.info.recv().has_value());
    // Once the thread has ended and its receiver is gone, a send returns no value.
    EXPECT_FALSE(w.owner.control->send(SimControlMsg::DeductCash{1}).has_value())
        << "the next control send fails";
}

TEST(SimThread, ProfilingOnWritesTheReportIntoThePrototypeDirectory) {
    const test::TempDir tmp;
    const auto dir = tmp.path();
    ::setenv("QUARVANE_PROFILE", "1", 1);
    auto w = wire();
    // The report goes into the directory passed here, which starts empty, so it must be the only
    // file afterwards.
    auto handle = start_sim_thread(test_protos(), dir, {}, std::move(w.sim), 1h);
    ::testing::internal::CaptureStdout();
    w.owner.send(SimControlMsg::SetTimeScale{1});
    w.owner.close_control();
    EXPECT_TRUE(handle.join().has_value());
    ::unsetenv("QUARVANE_PROFILE");
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(dir), {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename().string(), StartsWith("profiling_report_"));
    // The thread prints the report's full path on standard output as its last line.
    EXPECT_THAT(out, EndsWith("Profiling report written to '" + files[0].string() + "'\n"));
    std::stringstream text;
    text << std::ifstream(files[0]).rdbuf();
    // The report must hold sections for control messages, for the SetTimeScale message kind
    // handled here, and for idle time.
    EXPECT_THAT(text.str(), HasSubstr("\"control message\": {"));
    EXPECT_THAT(text.str(), HasSubstr("\"SetTimeScale\": {"));
    EXPECT_THAT(text.str(), HasSubstr("\"idle\": {"));
}

TEST(SimThread, InvalidProfileValueLeavesProfilingOffAndTheGameRunning) {
    const test::TempDir tmp;
    const auto dir = tmp.path();
    ::setenv("QUARVANE_PROFILE", "yes", 1);
    auto w = wire();
    ::testing::internal::CaptureStderr();
    auto handle = start_sim_thread(test_protos(), dir, {}, std::move(w.sim), 1h);
    w.owner.send(SimControlMsg::Load{{}, {}});
    // A LoadDone reply shows that the thread kept running despite the bad value.
    auto reply = w.owner.next_output();
    w.owner.close_control();
    EXPECT_TRUE(handle.join().has_value());
    ::unsetenv("QUARVANE_PROFILE");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Invalid value for 'QUARVANE_PROFILE': 'yes' (should be '0' or '1'"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<SimOutputMsg::LoadDone>(reply->value));
    // With profiling off, no report is written into the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

} // namespace
} // namespace quarvane::sim

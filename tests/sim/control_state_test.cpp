/*
 * Tests how the simulation engine's control state handles messages from its owner (subscriptions,
 * time scale, cash, loads, zoning, conduits, subway edits and placements) and how its main loop
 * orders its steps, computes its waits and sleeps. Most tests run a LoopUnderTest on its own
 * thread, send messages through its owner end and read back outputs or info updates. The rest
 * build a ControlState on a FakeTime clock and call handle_control_msg or next_deadline directly.
 * ControlStateAccess reaches inner parts such as timers, burst roots and the recheck queue, and
 * RecordingProfiler logs "+tag" and "-tag" entries so that step order can be checked.
 */
#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <set>

namespace quarvane::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopUnderTest;
using testing::RecordingProfiler;

// Returns the alternative T of an output message, or null when there is no message or it holds
// another alternative, so ASSERT_TRUE(as<T>(m)) checks that a message arrived and what kind it is.
template <class T>
const T* as(const std::optional<SimOutputMsg>& m) {
    return m ? std::get_if<T>(&m->value) : nullptr;
}

// A Subscribe is answered at once with the current info for every tile subscribed under that kind,
// not only the new tile. Nothing is built, so the info is the default EconInfo.
TEST(ControlMessages, SubscribeAnswersAtOnceForEveryTileOfTheKind) {
    LoopUnderTest loop;
    loop.start();
    ::testing::internal::CaptureStdout();
    // Stdout is captured before the first send, so the engine's "subscribing" line for this
    // message is included in the text checked below.
    loop.owner().send(SimControlMsg::Subscribe{SubType::EconInfo, {3, -4}});
    auto first = loop.owner().next_output();
    ASSERT_TRUE(as<SimOutputMsg::QueriedEconInfo>(first));
    EXPECT_EQ(as<SimOutputMsg::QueriedEconInfo>(first)->tile, (TilePos{3, -4}));
    EXPECT_EQ(as<SimOutputMsg::QueriedEconInfo>(first)->info, EconInfo{});

    // The second subscription brings two answers: one for the new tile and one for (3, -4). A set
    // is used because the order of the answers is not checked.
    loop.owner().send(SimControlMsg::Subscribe{SubType::EconInfo, {5, 6}});
    std::set<std::pair<int, int>> answered;
    for (int i = 0; i < 2; ++i) {
        auto m = loop.owner().next_output();
        ASSERT_TRUE(as<SimOutputMsg::QueriedEconInfo>(m));
        answered.insert(
            {as<SimOutputMsg::QueriedEconInfo>(m)->tile.x, as<SimOutputMsg::QueriedEconInfo>(m)->tile.y});
    }
    EXPECT_EQ(answered, (std::set<std::pair<int, int>>{{3, -4}, {5, 6}}));
    // The captured text is read after stop, so it holds the lines of both handled messages.
    loop.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "engine subscribing EconInfo TilePos { x: 3, y: -4 }\n"
              "engine subscribing EconInfo TilePos { x: 5, y: 6 }\n");
}

// Checks which alternative of SimOutputMsg's variant each subscription kind answers with. The
// indices tie the test to the order of that variant's alternatives.
TEST(ControlMessages, EachSubscriptionKindAnswersWithItsOwnMessage) {
    struct Case {
        SubType kind;
        std::size_t variant;
    };
    // Both reachable kinds answer with index 5. They are told apart only by the market field,
    // which the check at the end of the loop compares.
    for (const Case c : {Case{SubType::EconInfo, 4}, Case{SubType::TrafficInfo, 3},
                         Case{SubType::UtilInfo, 2}, Case{SubType::PathsThru, 6}, Case{SubType::PathsEnd, 7},
                         Case{SubType::PassengerReachable, 5}, Case{SubType::FreightReachable, 5}}) {
        // Each case gets a fresh loop, so a subscription left over from an earlier case cannot add
        // a second answer.
        LoopUnderTest loop;
        loop.start();
        ::testing::internal::CaptureStdout();
        loop.owner().send(SimControlMsg::Subscribe{c.kind, {1, 1}});
        auto m = loop.owner().next_output();
        loop.stop();
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(m) << sub_type_name(c.kind);
        EXPECT_EQ(m->value.index(), c.variant) << sub_type_name(c.kind);
        if (const auto* r = std::get_if<SimOutputMsg::QueriedReachable>(&m->value)) {
            EXPECT_EQ(r->market, c.kind == SubType::PassengerReachable ? SurveyMarketType::Passenger
                                                                       : SurveyMarketType::Freight);
        }
    }
}

// Subscriptions are counted per kind and tile. Two Subscribes and three Unsubscribes leave the
// count at zero, and the third Unsubscribe finds no count, which is reported once on stderr.
TEST(ControlMessages, SubscriptionsAreCountedAndUnsubscribingTooOftenIsReported) {
    LoopUnderTest loop;
    loop.start();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const TilePos t{7, 8};
    loop.owner().send(SimControlMsg::Subscribe{SubType::UtilInfo, t});
    loop.owner().send(SimControlMsg::Subscribe{SubType::UtilInfo, t});
    loop.owner().send(SimControlMsg::Unsubscribe{SubType::UtilInfo, t});
    loop.owner().send(SimControlMsg::Unsubscribe{SubType::UtilInfo, t});
    loop.owner().send(SimControlMsg::Unsubscribe{SubType::UtilInfo, t});
    loop.stop();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Somehow, in sim engine, tried to unsubscribe where there is no count!\n");
    EXPECT_THAT(out, HasSubstr("engine unsubscribing UtilInfo TilePos { x: 7, y: 8 }\n"));
    // After the extra Unsubscribe the kind holds no tiles at all, so the failed decrement did not
    // leave a negative or stray entry.
    EXPECT_TRUE(loop.state.subscriptions().of(SubType::UtilInfo).empty());
    int answers = 0;
    // next_output(0s) does not wait, so the loop drains what is already queued and stops at the
    // first empty read.
    while (auto m = loop.owner().next_output(0s))
        answers += as<SimOutputMsg::QueriedUtilInfo>(m) != nullptr;
    EXPECT_EQ(answers, 2) << "one answer per Subscribe; Unsubscribe sends nothing";
}

// SetTimeScale and DeductCash change state without any output. A Load that names an unknown
// building prints a skip line, sends LoadDone and still takes its seed.
TEST(ControlMessages, TimeScaleCashAndSeedActAtOnceAndQuietly) {
    LoopUnderTest loop;
    loop.start();
    ::testing::internal::CaptureStdout();
    loop.owner().send(SimControlMsg::SetTimeScale{3});
    loop.owner().send(SimControlMsg::DeductCash{-500});
    loop.owner().send(SimControlMsg::Load{{9, 9},
                                          SimSaveData{{SaveBuildingEntry{SaveBuildingEntry::WithRotation{
                                              {1, 2}, 1, "residential/not-a-real-one.bldg.json"}}}}});
    auto m = loop.owner().next_output();
    loop.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "(Sim Engine) Skipping placement of unknown 'residential/not-a-real-one.bldg.json' from save "
              "file.\n");
    // LoadDone is the first output, so neither of the two messages sent before the Load produced
    // one.
    EXPECT_TRUE(as<SimOutputMsg::LoadDone>(m)) << "the only output is the load acknowledgement";
    EXPECT_FALSE(loop.owner().next_output(0s));
    EXPECT_EQ(loop.state.clock().time_scale(), 3);
    EXPECT_THAT(loop.state.world_seed(), ElementsAre(9, 9));
}

// A subway placement and a subway demolition are both answered by FreezeAbandons followed by
// ThawAbandons, in that order.
TEST(ControlMessages, SubwayEditsAreBracketedByFreezeAndThaw) {
    for (bool place : {true, false}) {
        LoopUnderTest loop;
        loop.start();
        if (place) {
            loop.owner().send(SimControlMsg::PlaceSubway{{0, 0}});
        } else {
            loop.owner().send(SimControlMsg::DemolishSubway{{0, 0}});
        }
        EXPECT_TRUE(as<SimOutputMsg::FreezeAbandons>(loop.owner().next_output()));
        EXPECT_TRUE(as<SimOutputMsg::ThawAbandons>(loop.owner().next_output()));
    }
}

// Each message is handled under "+control message" plus a tag for its kind. Queued before start,
// they come out in send order and nothing else runs between them.
TEST(ControlMessages, MessagesAreHandledInArrivalOrderOneAtATime) {
    LoopUnderTest loop;
    RecordingProfiler rec;
    // Queue everything before the loop starts: all of it is handled before any other step runs.
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    loop.owner().send(SimControlMsg::DeductCash{1});
    loop.owner().send(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
    loop.owner().send(SimControlMsg::PlaceConduit{UtilId::Water, {0, 0}});
    loop.owner().send(SimControlMsg::DemolishConduit{UtilId::Water, {0, 0}});
    // The stop before the first start closes the loop while messages wait; the start that follows
    // must still handle every one of them.
    loop.stop(); // closed while the messages are queued: they are still all handled
    loop.start(&rec);
    loop.stop();
    std::vector<std::string> tags;
    // Only openings are kept, and the two tags that wrap every pass or message are dropped, which
    // leaves one tag per message.
    for (const auto& e : rec.log) {
        if (e[0] == '+' && e != "+idle" && e != "+control message") tags.push_back(e.substr(1));
    }
    EXPECT_THAT(tags,
                ElementsAre("SetTimeScale", "DeductCash", "ZoneChange", "PlaceConduit", "DemolishConduit"));
    // Zero timing updates shows that no timing step ran during this run.
    EXPECT_EQ(loop.state.counters().timing_updates, 0u);
}

// footprints_overlap treats extents as half-open. A lot at x 0 of width 2 covers x 0 and 1, so a 1
// × 1 at x 2 only touches it and does not overlap.
TEST(ControlMessages, FootprintsOverlap) {
    struct Case {
        int x1, y1, w1, h1, x2, y2, w2, h2;
        bool overlap;
    };
    // Touching only at a corner, as at (-1, -1), is no overlap, and a zero width never overlaps
    // anything. In the last case INT_MAX plus width 255 must not wrap around and meet a lot at
    // INT_MIN.
    for (const Case c :
         {Case{0, 0, 2, 2, 1, 1, 1, 1, true}, Case{0, 0, 2, 2, 2, 0, 1, 1, false},
          Case{0, 0, 2, 2, -1, -1, 1, 1, false}, Case{0, 0, 2, 2, -1, -1, 2, 2, true},
          Case{0, 0, 0, 2, 0, 0, 1, 1, false}, Case{2147483647, 0, 255, 1, -2147483648, 0, 1, 1, false}}) {
        // Widths and heights are bytes, so 255 is the largest extent that can be tested.
        EXPECT_EQ(footprints_overlap(c.x1, c.y1, std::uint8_t(c.w1), std::uint8_t(c.h1), c.x2, c.y2,
                                     std::uint8_t(c.w2), std::uint8_t(c.h2)),
                  c.overlap)
            << c.x1 << "," << c.y1 << " " << c.w1 << "x" << c.h1 << " vs " << c.x2 << "," << c.y2;
    }
}

// Checks that one whole pass of the loop runs its steps in a fixed order under fixed tags. The
// timer is set before start, so it is due in the loop's first ticks.
TEST(MainLoop, StepsRunInOrderUnderTheirTags) {
    LoopUnderTest loop(0s);
    RecordingProfiler rec;
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    ControlStateAccess::timers(loop.state)
        .start_construction({0, 0}, 1); // due in one tick: the loop must wake for it
    loop.start(&rec);
    // How soon the loop wakes depends on the machine, so the test polls for the due construction
    // up to the shared patience instead of sleeping for a fixed time.
    const auto until = std::chrono::steady_clock::now() + testing::kSimPatience;
    while (loop.state.counters().constructions_due == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    loop.stop();
    ASSERT_EQ(loop.state.counters().constructions_due, 1u);
    // The pass after the timer fell due, from its "idle" to the next "idle".
    const std::vector<std::string> expected = {"+timing update",
                                               "-timing update",
                                               "+service timers",
                                               "+process construction",
                                               "-process construction",
                                               "+process abandons",
                                               "-process abandons",
                                               "-service timers",
                                               "+send util update",
                                               "-send util update",
                                               "+send traffic update",
                                               "-send traffic update",
                                               "+send econ update",
                                               "-send econ update",
                                               "+send passenger reachable update",
                                               "-send passenger reachable update",
                                               "+send freight reachable update",
                                               "-send freight reachable update",
                                               "+send paths thru update",
                                               "-send paths thru update",
                                               "+send paths end update",
                                               "-send paths end update",
                                               "+rechecks or bursts (or skip)",
                                               "+would gen burst, but no froms",
                                               "-would gen burst, but no froms",
                                               "-rechecks or bursts (or skip)"};
    // std::search needs the whole expected sequence to appear unbroken, so adding, dropping or
    // reordering any step in that pass fails the test.
    auto it = std::search(rec.log.begin(), rec.log.end(), expected.begin(), expected.end());
    EXPECT_NE(it, rec.log.end()) << ::testing::PrintToString(rec.log);
    // An empty open set means every tag that was opened was also closed.
    EXPECT_TRUE(rec.open.empty());
}

// The time scale is never set, so the loop is paused. It must still wake for its timer without any
// message arriving, but must not run the burst step.
TEST(MainLoop, PausedLoopSkipsRechecksButStillWakesForTimers) {
    LoopUnderTest loop(0s);
    RecordingProfiler rec;
    ControlStateAccess::timers(loop.state)
        .start_construction({0, 0},
                            1); // at scale 0 the loop wakes after 200 ms, finds nothing due
    loop.start(&rec);
    // A loaded machine may wake the loop late: its first wake is waited for, not a fixed time.
    const auto until = std::chrono::steady_clock::now() + testing::kSimPatience;
    // One timing update shows that the loop woke on its own. Zero constructions due shows that
    // paused time did not move the timer.
    while (loop.state.counters().timing_updates == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    loop.stop();
    EXPECT_EQ(loop.state.counters().constructions_due, 0u);
    EXPECT_GE(loop.state.counters().timing_updates, 1u);
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "+would gen burst, but no froms"), 0);
}

// Returns the user plus system CPU time of the whole process, in seconds. It includes the test
// thread, which only sleeps here.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// With the only timer a million ticks away, the loop must sleep instead of spin. Over one second
// it may use under 50 ms of CPU and make at most two passes.
TEST(MainLoop, IdleLoopSleepsWhileTimeRuns) {
    LoopUnderTest loop(300ms);
    loop.owner().send(SimControlMsg::SetTimeScale{10});
    ControlStateAccess::timers(loop.state)
        .start_construction({0, 0}, 1'000'000); // far off: a long wait, not a spin
    loop.start();
    // The 50 ms warm-up keeps the start-up work out of the measurement.
    std::this_thread::sleep_for(50ms);
    const double cpu_before = process_cpu_seconds();
    const auto passes_before = loop.state.counters().passes.load();
    std::this_thread::sleep_for(1s);
    const double cpu = process_cpu_seconds() - cpu_before;
    const auto passes = loop.state.counters().passes - passes_before;
    loop.stop();
    EXPECT_LT(cpu, 0.05) << "the simulation thread must sleep while nothing is due";
    EXPECT_LE(passes, 2u);
}

// At scale 30 the loop must wake for a timer 150 ticks ahead after about 1 s of real time. The 950
// ms lower bound leaves a little slack below 1 s.
TEST(MainLoop, TimersWaitInRealTimeAtTheTimeScale) {
    // The exact waits are those of WaitDeadlines, on a fake clock; here the loop keeps them in real time.
    // 150 ticks are 30 s of scaled time: at scale 30 that is 1 s of real time, not 30 s. How late a busy
    // machine wakes the loop is not bounded, so the upper bound is the undivided wait, which a loop that
    // forgets the scale cannot beat.
    constexpr std::uint8_t kScale = 30;
    const auto created = std::chrono::steady_clock::now();
    LoopUnderTest loop;
    ControlStateAccess::timers(loop.state).start_construction({0, 0}, 150);
    loop.owner().send(SimControlMsg::SetTimeScale{kScale});
    loop.start();
    const auto until = std::chrono::steady_clock::now() + 2 * testing::kSimPatience;
    while (loop.state.counters().constructions_due == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    loop.stop();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_NE(loop.state.counters().last_construction_due_ns, 0);
    // The recorded due time is stored as nanoseconds and is turned back into an Instant so it can
    // be compared with the steady-clock time taken at creation.
    const auto took = Instant(Duration(loop.state.counters().last_construction_due_ns.load())) - created;
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 30s) << "not 30 s: the wait is divided by the time scale";
    // The late time is credited too: at most the ticks of the real time that passed, at the scale.
    const auto ticks = loop.state.clock().tick_count();
    EXPECT_GE(ticks, 150u);
    // A tick is 200 ms, since 150 ticks are 30 s. If 1.2 s pass between creation and stop, the
    // bound is 1.2 s × 30 / 200 ms = 180 ticks.
    EXPECT_LE(ticks, static_cast<std::uint64_t>((stopped - created) * kScale / kTickLength));
}

// While time runs, a pending burst root is served at once even though the only timer is days away.
// It yields a RecheckFromQueue for the root and then a flush, and the root set is emptied.
TEST(MainLoop, PendingBurstRootsDoNotWaitForAMessage) {
    LoopUnderTest loop;
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    ControlStateAccess::burst_roots(loop.state).add({4, 4});
    ControlStateAccess::timers(loop.state).start_construction({0, 0}, 1'000'000);
    loop.start();
    // The timer falls due in days: within the patience of a test, only a loop that does not wait for it
    // sends both.
    const auto updates = loop.owner().next_infos(2);
    loop.stop();
    ASSERT_EQ(updates.size(), 2u) << "the far-off timer must not decide the wait";
    EXPECT_EQ(updates[0], InfoUpdate(InfoUpdate::RecheckFromQueue{{4, 4}}));
    EXPECT_EQ(updates[1], InfoUpdate(InfoUpdate::RecheckFromsFlush{}));
    EXPECT_TRUE(ControlStateAccess::burst_roots(loop.state).empty());
}

// The constructor argument here is the send interval. The first output is the Subscribe's
// immediate answer and the second is the first periodic one.
TEST(MainLoop, PeriodicAnswersFollowTheSendInterval) {
    // The interval runs from the loop's making: no periodic answer can come before it has passed,
    // however fast or slow the loop starts.
    const auto before = std::chrono::steady_clock::now();
    LoopUnderTest loop(300ms);
    ::testing::internal::CaptureStdout();
    loop.owner().send(SimControlMsg::Subscribe{SubType::TrafficInfo, {1, 1}});
    ControlStateAccess::timers(loop.state)
        .start_construction({0, 0}, 1); // paused: never due, but the loop wakes every 200 ms
    loop.start();
    ASSERT_TRUE(loop.owner().next_output());                         // the immediate answer
    ASSERT_TRUE(loop.owner().next_output()) << "no periodic answer"; // the first periodic one
    const auto arrived = std::chrono::steady_clock::now();
    loop.stop();
    ::testing::internal::GetCapturedStdout();
    EXPECT_GE(arrived - before, 300ms);
}

} // namespace
} // namespace quarvane::sim

namespace quarvane::sim {
namespace {

// A RecheckQueue update with true marks a key being queued and one with false marks it being
// taken, as the burst test names them. Zoning queues the tile's key with size {1, 1}.
TEST(ControlMessages, ZoningQueuesRechecksThatLeaveOnlyWhileTimeRuns) {
    LoopUnderTest loop;
    loop.start();
    loop.owner().send(SimControlMsg::ZoneChange{{2, 3}, ZoneType::Residential});
    EXPECT_THAT(loop.owner().infos_once_handled(),
                ElementsAre(InfoUpdate(InfoUpdate::RecheckQueue{{2, 3}, {1, 1}, true})));
    // The same zone again: nothing new is queued.
    loop.owner().send(SimControlMsg::ZoneChange{{2, 3}, ZoneType::Residential});
    EXPECT_THAT(loop.owner().infos_once_handled(), ElementsAre());
    // Paused, the key waits; once time runs it is taken, by a pass of the loop after the message, and
    // nothing else comes of that pass.
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    EXPECT_THAT(loop.owner().next_infos(1),
                ElementsAre(InfoUpdate(InfoUpdate::RecheckQueue{{2, 3}, {1, 1}, false})));
    EXPECT_THAT(loop.owner().infos_once_handled(), ElementsAre());
    // Clearing the zone queues nothing.
    loop.owner().send(SimControlMsg::ZoneChange{{2, 3}, std::nullopt});
    EXPECT_THAT(loop.owner().infos_once_handled(), ElementsAre());
    loop.stop();
    // Clearing the zone with nullopt removes it from the zone map.
    EXPECT_FALSE(ControlStateAccess::zone_map(loop.state).zone_at({2, 3}));
}

// Placing a conduit reports, through UtilNetworkAt, the network the tile now belongs to;
// demolishing it reports no network.
TEST(ControlMessages, ConduitsReachTheUtilityNetworks) {
    LoopUnderTest loop;
    loop.start();
    loop.owner().send(SimControlMsg::PlaceConduit{UtilId::Water, {0, 0}});
    const auto placed = loop.owner().infos_once_handled();
    ASSERT_FALSE(placed.empty());
    const InfoUpdate::UtilNetworkAt* at = nullptr;
    // Only the first UtilNetworkAt is kept; the update may also carry others, which are not
    // checked.
    for (const auto& u : placed) {
        if (!at) at = std::get_if<InfoUpdate::UtilNetworkAt>(&u.value);
    }
    ASSERT_TRUE(at);
    EXPECT_EQ(at->tile, (TilePos{0, 0}));
    EXPECT_EQ(at->util, UtilId::Water);
    EXPECT_TRUE(at->network_id);

    // A second conduit of the same utility on the tile is ignored; another utility's is not.
    loop.owner().send(SimControlMsg::PlaceConduit{UtilId::Water, {0, 0}});
    EXPECT_THAT(loop.owner().infos_once_handled(), ElementsAre());
    loop.owner().send(SimControlMsg::PlaceConduit{UtilId::Power, {0, 0}});
    EXPECT_FALSE(loop.owner().infos_once_handled().empty());

    loop.owner().send(SimControlMsg::DemolishConduit{UtilId::Water, {0, 0}});
    const auto removed = loop.owner().infos_once_handled();
    // A UtilNetworkAt with a nullopt network_id means the tile has left every network of that
    // utility.
    EXPECT_NE(std::find(removed.begin(), removed.end(),
                        InfoUpdate(InfoUpdate::UtilNetworkAt{{0, 0}, UtilId::Water, std::nullopt})),
              removed.end());
    loop.stop();
    EXPECT_FALSE(ControlStateAccess::utilities(loop.state).set(UtilId::Water).has_conduit({0, 0}));
    EXPECT_TRUE(ControlStateAccess::utilities(loop.state).set(UtilId::Power).has_conduit({0, 0}));
}

// The recheck queue leaves a taken key's entry in its heap. Such stale entries must not make the
// loop think work is waiting.
TEST(MainLoop, StaleRecheckEntriesDoNotKeepTheLoopAwake) {
    LoopUnderTest loop;
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    // One key queued and taken in arrival order leaves a stale entry in the queue's heap.
    loop.owner().send(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
    loop.start();
    // The key queued and taken; then the loop has ended that pass once it answers a message.
    EXPECT_EQ(loop.owner().next_infos(2).size(), 2u);
    EXPECT_TRUE(loop.owner().wait_until_handled());
    const auto passes = loop.state.counters().passes.load();
    std::this_thread::sleep_for(300ms);
    const auto later = loop.state.counters().passes.load();
    loop.stop();
    EXPECT_TRUE(ControlStateAccess::recheck_queue(loop.state).empty());
    // The queue is empty while its heap is not, which confirms that the stale entry this test
    // depends on really exists.
    EXPECT_GT(ControlStateAccess::recheck_queue(loop.state).heap_len(), 0u)
        << "the scenario needs a stale heap entry";
    EXPECT_LE(later - passes, 1u) << "the loop must wait, not spin, when no key is waiting";
}

} // namespace
} // namespace quarvane::sim

namespace quarvane::sim {
namespace {

// The loop's wait, computed on a fake clock.
struct DeadlineCase {
    const char* what;
    std::uint8_t scale;
    // The number of ticks ahead at which a construction timer is set; nullopt sets no timer.
    std::optional<std::uint64_t> construction_due;
    // When set, a burst root is added at (1, 1).
    bool burst_root;
    std::optional<Duration> expected_from_now; // none: wait for a message alone
};

// A tick is 200 ms of scaled time, and the real wait is that divided by the scale. For example, 50
// ticks at scale 10 is 10 s / 10 = 1 s. Paused, at scale 0, the scaled time is waited undivided: 5
// ticks is 1 s.
TEST(MainLoop, WaitDeadlines) {
    const DeadlineCase cases[] = {
        {"nothing pending waits for a message", 10, std::nullopt, false, std::nullopt},
        {"a timer 50 ticks ahead at scale 10 is 1 s of real time", 10, 50, false, 1s},
        {"at scale 3 a timer 3 ticks ahead is 200 ms", 3, 3, false, 200ms},
        {"at scale 1 a timer 3 ticks ahead is 600 ms", 1, 3, false, 600ms},
        {"paused, the scaled time is waited unchanged", 0, 5, false, 1s},
        {"a due timer does not wait", 10, 0, false, 0s},
        {"burst roots do not wait while time runs", 1, 1'000'000, true, 0s},
        {"burst roots wait while paused", 0, std::nullopt, true, std::nullopt},
    };
    for (const DeadlineCase& c : cases) {
        testing::FakeTime fake;
        TimeSource& clock = fake;
        auto w = testing::wire();
        // A fresh state and clock are built for each case, so no timer or root carries over from
        // one case to the next.
        ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info),
                           testing::test_protos(), {}, 1s, clock);
        NoopProfiler profiler;
        state.handle_control_msg(SimControlMsg::SetTimeScale{c.scale}, profiler);
        if (c.construction_due)
            ControlStateAccess::timers(state).start_construction({0, 0}, *c.construction_due);
        if (c.burst_root) ControlStateAccess::burst_roots(state).add({1, 1});
        // next_deadline returns an absolute time, or nullopt when only a message can wake the
        // loop.
        const auto deadline = state.next_deadline(fake.now());
        if (!c.expected_from_now) {
            EXPECT_FALSE(deadline) << c.what;
        } else {
            ASSERT_TRUE(deadline) << c.what;
            EXPECT_EQ(*deadline - fake.now(), *c.expected_from_now) << c.what;
        }
    }
}

// The wait is measured from the last clock update, not from the moment of asking. For a 1 s timer
// at scale 1, 400 ms later the wait is 600 ms.
TEST(MainLoop, TimerWaitRunsFromTheLastClockUpdate) {
    // Time spent on messages since the last timing update shortens the wait instead of delaying
    // the timer.
    testing::FakeTime fake;
    TimeSource& clock = fake;
    auto w = testing::wire();
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info),
                       testing::test_protos(), {}, 1s, clock);
    NoopProfiler profiler;
    state.handle_control_msg(SimControlMsg::SetTimeScale{1}, profiler);
    ControlStateAccess::timers(state).start_construction({0, 0}, 5); // 1 s ahead
    fake.advance(400ms);
    EXPECT_EQ(*state.next_deadline(fake.now()) - fake.now(), 600ms);
    fake.advance(2s);
    // Once the due time has passed, the deadline is at or before now, so the loop does not wait.
    EXPECT_LE(*state.next_deadline(fake.now()), fake.now()) << "overdue: no wait";
}

// Rotation 4 lies outside the four rotations, 0 to 3, that the utility-tile test uses, and the
// placement is refused with a line on stderr.
TEST(ControlMessages, PlacementWithARotationOutOfRangeIsRefused) {
    LoopUnderTest loop;
    auto house = testing::test_protos()->find("residential/test-house.bldg.json");
    loop.start();
    ::testing::internal::CaptureStderr();
    loop.owner().send(SimControlMsg::PlaceBuilding{house, {0, 0}, 4, false});
    // The Load serves as a marker: its LoadDone is the first reply, which shows that the refused
    // placement sent nothing and that the loop went on handling messages.
    loop.owner().send(SimControlMsg::Load{{}, {}});
    auto reply = loop.owner().next_output();
    loop.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(Sim Engine) Refusing placement of 'residential/test-house.bldg.json' with rotation 4\n");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<SimOutputMsg::LoadDone>(reply->value)) << "the simulation goes on";
}

} // namespace
} // namespace quarvane::sim

namespace quarvane::sim {
namespace {

// A freight reachable answer from a free tile with nothing around it still lists tiles, each in
// one of the three freight modes.
TEST(ControlMessages, ReachableAnswerExploresFromAFreeTile) {
    LoopUnderTest loop;
    loop.start();
    ::testing::internal::CaptureStdout();
    loop.owner().send(SimControlMsg::Subscribe{SubType::FreightReachable, {10, 10}});
    auto m = loop.owner().next_output();
    loop.stop();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(as<SimOutputMsg::QueriedReachable>(m));
    const auto& r = *as<SimOutputMsg::QueriedReachable>(m);
    EXPECT_EQ(r.market, SurveyMarketType::Freight);
    EXPECT_EQ(r.tile, (TilePos{10, 10}));
    ASSERT_FALSE(r.tiles.tile_modes.empty());
    for (const auto& [tile, mode] : r.tiles.tile_modes) {
        EXPECT_TRUE(mode == TransitMode::GroundPushcart || mode == TransitMode::GroundTruck ||
                    mode == TransitMode::ElTruck)
            << "freight travels in freight modes only";
    }
}

// The burst only happens after the zoned tile's key has been queued and taken, so its flush comes
// last.
TEST(MainLoop, BurstWaitsForTheRecheckQueueToEmpty) {
    LoopUnderTest loop;
    // A zoned tile next to the root, whose key is taken first: a burst runs only on an empty queue.
    loop.owner().send(SimControlMsg::ZoneChange{{5, 5}, ZoneType::Residential});
    loop.owner().send(SimControlMsg::SetTimeScale{1});
    ControlStateAccess::burst_roots(loop.state).add({4, 5});
    loop.start();
    // Four updates, the last of them sent by the burst's pass; nothing else comes of that pass.
    const auto updates = loop.owner().next_infos(4);
    EXPECT_THAT(loop.owner().infos_once_handled(), ElementsAre());
    loop.stop();
    const InfoUpdate queued = InfoUpdate::RecheckQueue{{5, 5}, {1, 1}, true};
    const InfoUpdate taken = InfoUpdate::RecheckQueue{{5, 5}, {1, 1}, false};
    // No lot stands at the root, so the exploration reaches nothing and no key is queued anew.
    EXPECT_THAT(updates, ElementsAre(InfoUpdate::RecheckFromQueue{{4, 5}}, queued, taken,
                                     InfoUpdate::RecheckFromsFlush{}));
    EXPECT_EQ(loop.state.counters().bursts, 1u);
}

} // namespace
} // namespace quarvane::sim

namespace quarvane::sim {
namespace {

// For a 2 × 3 lot at (10, 20), rotation 0 gives the anchor and rotation 2 gives (11, 22), the
// lot's last column and last row. Rotations 1 and 3 give (12, 20) and (10, 21).
TEST(ControlMessages, UtilityTileFollowsTheRotation) {
    struct Case {
        std::uint8_t rotation;
        TilePos expected;
    };
    // A 2 x 3 transit lot anchored at (10, 20).
    for (const Case c : {Case{0, {10, 20}}, Case{1, {12, 20}}, Case{2, {11, 22}}, Case{3, {10, 21}}}) {
        EXPECT_EQ(utility_tile_of(Footprint{2, 3}, {10, 20}, c.rotation), c.expected) << int(c.rotation);
    }
}

// A change in influence that brings retry_growth queues a recheck only for tiles that carry a
// zone. A change without it queues nothing.
TEST(ControlMessages, InfluenceImprovementsRetryGrowthOnZonedTiles) {
    testing::FakeTime fake;
    auto w = testing::wire();
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info),
                       testing::test_protos(), {}, 1s, fake);
    NoopProfiler profiler;
    state.handle_control_msg(SimControlMsg::ZoneChange{{1, 1}, ZoneType::Residential}, profiler);
    state.handle_control_msg(SimControlMsg::SetTimeScale{1}, profiler);
    // One direct call to the loop's recheck-or-burst step stands in for a running loop, with the
    // scale already set to 1.
    ControlStateAccess::recheck_or_burst(state, profiler); // takes the zoning's key
    ASSERT_TRUE(ControlStateAccess::recheck_queue(state).empty());

    ControlStateAccess::apply_influence_change(state, {{1, 1}, {7, 7}}, /*retry_growth=*/false);
    EXPECT_TRUE(ControlStateAccess::recheck_queue(state).empty()) << "a worsening queues nothing";
    ControlStateAccess::apply_influence_change(state, {{1, 1}, {7, 7}}, /*retry_growth=*/true);
    // Of the two tiles, only (1, 1) carries a zone, so the single key queued is for that tile.
    EXPECT_EQ(ControlStateAccess::recheck_queue(state).size(), 1u) << "only the zoned tile names a place";
    EXPECT_TRUE(ControlStateAccess::utilities_met_at(state, {1, 1}))
        << "nothing stands there, so nothing is needed";
}

} // namespace
} // namespace quarvane::sim

namespace quarvane::sim {
namespace {

// The search that answers a reachable subscription logs its own tags nested inside the message's
// tags, and every tag is closed before handle_control_msg returns.
TEST(ControlMessages, ReachableSearchReportsItsTagsInsideTheMessage) {
    testing::FakeTime fake;
    auto w = testing::wire();
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info),
                       testing::test_protos(), {}, 1s, fake);
    RecordingProfiler rec;
    ::testing::internal::CaptureStdout();
    state.handle_control_msg(SimControlMsg::Subscribe{SubType::PassengerReachable, {0, 0}}, rec);
    ::testing::internal::GetCapturedStdout();
    ASSERT_GE(rec.log.size(), 3u);
    EXPECT_EQ(rec.log[0], "+control message");
    EXPECT_EQ(rec.log[1], "+Subscribe");
    EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "+budget-only exploration loop"), rec.log.end())
        << ::testing::PrintToString(rec.log);
    EXPECT_TRUE(rec.open.empty());
}

} // namespace
} // namespace quarvane::sim

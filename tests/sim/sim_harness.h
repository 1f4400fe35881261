#pragma once

#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"
#include "core/sim/sim_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::sim::testing {

using namespace std::chrono_literals;

// A small prototype set: the two prototypes the simulation names, and one 1x1 residential house. The
// house needs water, which no loop test supplies, so zone growth never builds it: the loop tests see the
// recheck queue's own announcements, not a growing city.
inline std::shared_ptr<const AllProtos> test_protos(bool with_required = true) {
    auto all = std::make_shared<AllProtos>();
    auto add = [&](const char* name, std::optional<ZoneType> zone, std::uint64_t tax) {
        auto p = std::make_shared<BldgProto>();
        if (zone) p->util.util_consume[UtilId::Water] = 1;
        p->id = all->protos.size();
        p->name = name;
        p->zone = zone;
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->property_tax = tax;
        econ->width = 1;
        p->econ_proto = econ;
        p->transit_proto = std::make_shared<TransitLotProto>(TransitLotProto::empty());
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    };
    if (with_required) {
        add("nothing.bldg.json", std::nullopt, 0);
        add("subway/subway-rail.x.bldg.json", std::nullopt, 0);
    }
    add("residential/test-house.bldg.json", ZoneType::Residential, 10);
    all->index = ProtoIndex::build(all->protos);
    return all;
}

// Records the tag calls the loop makes, as "+name" and "-".
class RecordingProfiler final : public Profiler {
public:
    void begin(std::string_view tag) override {
        log.push_back("+" + std::string(tag));
        open.push_back(std::string(tag));
    }
    void end() override {
        log.push_back("-" + open.back());
        open.pop_back();
    }
    std::vector<std::string> log;
    std::vector<std::string> open;
};

// How long a test waits for something the simulation thread is bound to send. Only a fault waits this
// long; a loaded machine, or one running the sanitizers, may take seconds for what takes milliseconds
// elsewhere.
inline constexpr Duration kSimPatience = 30s;

// The owner's side of the three channels.
struct Owner {
    std::optional<Sender<SimControlMsg>> control;
    Receiver<SimOutputMsg> output;
    Receiver<InfoUpdate> info;

    void send(SimControlMsg m) { ASSERT_TRUE(control->send(std::move(m))); }
    void close_control() { control.reset(); }

    std::optional<SimOutputMsg> next_output(Duration timeout = kSimPatience) {
        auto r = output.recv_until(std::chrono::steady_clock::now() + timeout);
        if (r) return std::move(*r);
        return std::nullopt;
    }
    std::optional<InfoUpdate> next_info(Duration timeout = kSimPatience) {
        auto r = info.recv_until(std::chrono::steady_clock::now() + timeout);
        if (r) return std::move(*r);
        return std::nullopt;
    }
    bool output_closed(Duration timeout = kSimPatience) {
        auto r = output.recv_until(std::chrono::steady_clock::now() + timeout);
        return !r && r.error() == RecvTimeoutError::Closed;
    }

    // The next `count` overlay updates, or fewer when they do not all come in time.
    std::vector<InfoUpdate> next_infos(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kSimPatience;
        std::vector<InfoUpdate> out;
        while (out.size() < count) {
            auto r = info.recv_until(deadline);
            if (!r) break;
            out.push_back(std::move(*r));
        }
        return out;
    }

    // Waits until the loop has handled every message sent so far: a snapshot request is answered only
    // after them. False when no answer came.
    bool wait_until_handled() {
        auto [reply_tx, reply_rx] = make_channel<SimSnapshot>();
        if (!control->send(SimControlMsg::Snapshot{std::move(reply_tx)})) return false;
        return reply_rx.recv_for(kSimPatience).has_value();
    }

    // The overlay updates the loop sent while handling the messages sent so far, and any it sent before
    // them. Work the loop does between messages (rechecks, bursts, timers) is ordered by nothing here:
    // wait for its updates with next_infos.
    std::vector<InfoUpdate> infos_once_handled() {
        EXPECT_TRUE(wait_until_handled()) << "the simulation did not answer";
        std::vector<InfoUpdate> out;
        while (auto r = info.try_recv())
            out.push_back(std::move(*r));
        return out;
    }
};

struct Wiring {
    Owner owner;
    SimChannels sim;
};

inline Wiring wire() {
    auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
    auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<InfoUpdate>();
    return Wiring{Owner{std::move(ctl_tx), std::move(out_rx), std::move(info_rx)},
                  SimChannels{std::move(ctl_rx), std::move(out_tx), std::move(info_tx)}};
}

// A control state run by a thread of the test, so that the test can look at it after the loop ends.
struct LoopUnderTest {
    explicit LoopUnderTest(Duration send_interval = 1h,
                           std::shared_ptr<const AllProtos> protos = test_protos())
        : wiring(wire()),
          state(std::move(wiring.sim.control), std::move(wiring.sim.output), std::move(wiring.sim.info),
                std::move(protos), {1, 2, 3}, send_interval, time) {}

    void start(Profiler* p = nullptr) {
        profiler = p ? p : &noop;
        thread = std::thread([this] { state.run(*profiler); });
    }
    // Closes the control channel and waits for the loop to return.
    void stop() {
        wiring.owner.close_control();
        if (thread.joinable()) thread.join();
    }
    ~LoopUnderTest() { stop(); }

    Owner& owner() { return wiring.owner; }

    SteadyTimeSource time;
    NoopProfiler noop;
    Profiler* profiler = nullptr;
    Wiring wiring;
    ControlState state;
    std::thread thread;
};

} // namespace quarvane::sim::testing

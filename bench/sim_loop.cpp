// The simulation loop at rest and the profiler's cost per tag.
//
// BM_IdleLoopCpu runs the control state's loop for one second of real time at time scale 10 with
// nothing due (a far-off construction timer and a stale recheck-queue entry left by one zoned tile)
// and reports the CPU time its thread used: the target is close to zero, since the loop must sleep
// until something falls due.
#include "core/sim/control_state.h"
#include "core/sim/control_state_access.h"
#include "core/sim/profiler.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace {

using namespace quarvane;
using namespace quarvane::sim;
using namespace std::chrono_literals;

std::shared_ptr<const AllProtos> bench_protos() {
    auto all = std::make_shared<AllProtos>();
    auto p = std::make_shared<BldgProto>();
    p->name = "residential/bench-house.bldg.json";
    p->zone = ZoneType::Residential;
    auto econ = std::make_shared<AllMarketsReqs>();
    econ->property_tax = 10;
    econ->width = 1;
    p->econ_proto = econ;
    p->transit_proto = std::make_shared<TransitLotProto>(TransitLotProto::empty());
    all->by_name.emplace(p->name, p);
    all->protos.push_back(p);
    all->index = ProtoIndex::build(all->protos);
    return all;
}

double thread_cpu_seconds(std::thread& t) {
    clockid_t id{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return -1;
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_IdleLoopCpu(benchmark::State& state) {
    for (auto _ : state) {
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        SteadyTimeSource time;
        NoopProfiler profiler;
        ControlState sim(std::move(ctl_rx), std::move(out_tx), std::move(info_tx), bench_protos(), {}, 300ms,
                         time);
        ControlStateAccess::timers(sim).start_construction({0, 0}, 1'000'000);
        (void)ctl_tx.send(SimControlMsg::SetTimeScale{10});
        (void)ctl_tx.send(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        std::thread loop([&] { sim.run(profiler); });
        std::this_thread::sleep_for(100ms); // the key is queued and taken; a stale heap entry stays
        const double before = thread_cpu_seconds(loop);
        const auto passes_before = sim.counters().passes.load();
        std::this_thread::sleep_for(1s);
        const double cpu = thread_cpu_seconds(loop) - before;
        const auto passes = sim.counters().passes.load() - passes_before;
        { auto closing = std::move(ctl_tx); }
        loop.join();
        state.counters["cpu_ms_per_idle_s"] = cpu * 1000.0;
        state.counters["passes_per_idle_s"] = double(passes);
    }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One begin/end pair: with profiling off a call into the do-nothing profiler, with it on a hash lookup
// and two clock reads.
void BM_ProfilerTagOff(benchmark::State& state) {
    SteadyTimeSource time;
    // Chosen the way the simulation thread chooses it, so the calls stay virtual.
    std::unique_ptr<Profiler> p = select_profiler(nullptr, ".", time, 0);
    for (auto _ : state) {
        p->begin("control message");
        p->begin("Subscribe");
        p->end();
        p->end();
    }
}
BENCHMARK(BM_ProfilerTagOff);

void BM_ProfilerTagOn(benchmark::State& state) {
    SteadyTimeSource time;
    std::unique_ptr<Profiler> p = select_profiler("1", "/nonexistent", time, 0); // never finished: no report
    for (auto _ : state) {
        p->begin("control message");
        p->begin("Subscribe");
        p->end();
        p->end();
    }
}
BENCHMARK(BM_ProfilerTagOn);

} // namespace

BENCHMARK_MAIN();

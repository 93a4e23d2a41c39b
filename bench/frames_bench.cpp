// Building every frame of one device: the status frame, the per-core frame
// (8 cores) and the per-GPU frame (8 GPUs), with realistic names.
#include <benchmark/benchmark.h>

#include "agent/link/frames.hpp"

namespace vorlo::agent {
namespace {

// Holds one fixed set of sensor, load and display values and times how long the frame builders
// take to turn it into strings. Each benchmark fills a Records before its loop, so the filling is
// not timed, and src() bundles the five parts for build_status_frame. The core and GPU frames
// instead start from the slot tables in snap, which go through an entry step first.
struct Records {
    Records() {
        snap.cardtype = 1;
        snap.gpuname = "RTX 4070 Ti";
        snap.cpuname = "13th Gen Intel(R) Core(TM) i9-13900K";
        snap.disk1name = "Samsung SSD 990 PRO 2TB";
        snap.disk2name = "WDC WD40EFRX-68N32N0";
        snap.gpumem_free = 71.3;
        snap.hddcount = 2;
        make_slot_tables(snap, 8);
        // The first field grows with the slot: slot 0 gets 0, slot 3 gets 30.
        for (std::size_t i = 0; i < snap.core_data.size(); ++i) {
            snap.core_data[i] = {static_cast<std::int64_t>(10 * i), 4800.5, 61.25};
        }
        for (auto& g : snap.gpu_data) {
            g = {"RTX 4070 Ti", 87, 2610, 66, 1};
        }
        values.cpuload = 37;
        values.gpuload = 87;
        values.gputemp = 66;
        values.cpucurrentfreq = 4800;
        values.cputemp = 61;
        values.showfps = 143.7;
        // tm_year counts from 1900, so 125 stands for 2025.
        values.today.tm_year = 125;
        values.today.tm_mday = 3;
        sample.ramusage = 45.67;
        sample.cpucore = 8;
        sample.cputhread = 16;
        sample.mb_recv = 123456.78;
        sample.myip = "192.168.178.23";
    }
    FrameSources src() const { return {values, snap, sample, display, config}; }
    CycleValues values;
    SensorSnapshot snap;
    SystemSample sample;
    DisplayState display;
    AgentConfig config;
};

void BM_AllFramesOfDeviceOne(benchmark::State& state) {
    Records r;
    for (auto _ : state) {
        std::string status = build_status_frame(r.src(), 0);
        // The entry list is rebuilt on every pass, so its cost counts towards the frame, as does
        // freeing the three strings at the end of the pass.
        std::string core = build_core_frame(build_core_entries(r.snap.core_data));
        std::string gpu = build_gpu_frame(build_gpu_entries(r.snap.gpu_data));
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(core);
        benchmark::DoNotOptimize(gpu);
    }
}
BENCHMARK(BM_AllFramesOfDeviceOne);

void BM_StatusFrame(benchmark::State& state) {
    Records r;
    const int index = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string status = build_status_frame(r.src(), index);
        benchmark::DoNotOptimize(status);
    }
}
// Both ends are included: status frames 0, 1, 2 and 3 are timed as separate runs.
BENCHMARK(BM_StatusFrame)->DenseRange(0, 3);

void BM_CleanCpuName(benchmark::State& state) {
    for (auto _ : state) {
        std::string name = clean_cpu_name("AMD Ryzen 7 5800H with Radeon Graphics", 1);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_CleanCpuName);

}  // namespace
}  // namespace vorlo::agent

// One hardware sweep: over the Linux tree of each fixture machine, over the
// running machine's own tree, and over a large replay tree (16 cores, 2 GPUs,
// 4 disks). Counters: heap allocations per sweep once warmed up, and the
// bytes still held by them (0 means no growth).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>

#include "agent/measure/replay_tree.hpp"
#include "agent/measure/sweep.hpp"
#include "common/console.hpp"
#include "platform/sensors.hpp"
#include "tests/platform/linux/sensors_fixture.hpp"
#include "tests/support/fake_clock.hpp"

namespace {

// Counts the heap allocations of the whole process, through the replaced operator new below, so
// that a sweep's share can be read as a difference. Each benchmark prepares a computer from a
// different source and hands it to run_sweeps, which warms it up, times fetch_temp and reports the
// allocations per sweep.
std::atomic<long long> g_allocs{0};

}  // namespace

// Replacements of the global operators must stand outside any namespace, hence the break in the
// unnamed one. The default array form ends up here too, so it is counted as well.
void* operator new(std::size_t size) {
    // Relaxed order is enough, as only the total matters and no other data is published through
    // it.
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here; asking for 1 byte gives the
    // distinct non-null pointer that new must return.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call the sized form instead of the plain one; both must free what malloc gave.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vorlo;

// The computer must come ready to sweep, since nothing here opens it. A null clock means there is
// no fake time to move.
void run_sweeps(benchmark::State& state, platform::Computer& computer, testing::FakeClock* clock) {
    agent::SensorSnapshot snap;
    agent::make_slot_tables(snap, 16);
    ConsoleCapture quiet([](std::string_view) {});
    for (int i = 0; i < 20; ++i) {  // warm up: buffers reach their size
        agent::fetch_temp(computer, snap);
    }
    // Read after the warm-up, so the tables and first-time buffers stay out of the difference.
    const long long before = g_allocs.load();
    for (auto _ : state) {
        // Fake time stands still unless moved, so each timed sweep gets its own step; the warm-up
        // sweeps all run at the same time.
        if (clock != nullptr) {
            clock->advance(1);
        }
        benchmark::DoNotOptimize(agent::fetch_temp(computer, snap));
    }
    // kAvgIterations divides by the number of passes: 3000 allocations over 1000 sweeps show as 3.
    state.counters["allocs_per_sweep"] = benchmark::Counter(
        static_cast<double>(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

// The tree is local and owns both the computer and its clock, so they last until run_sweeps
// returns.
void BM_SweepLinuxFixture(benchmark::State& state, const char* machine,
                          const testing::sensors_fixture::Usage* usage, bool nvidia) {
    testing::sensors_fixture::Tree tree(testing::sensors_fixture::fixture(machine), *usage, nvidia);
    run_sweeps(state, *tree.computer, &tree.clock);
}
BENCHMARK_CAPTURE(BM_SweepLinuxFixture, intel_nvidia, "intel_nvidia",
                  &testing::sensors_fixture::kIntelUsage, true);
BENCHMARK_CAPTURE(BM_SweepLinuxFixture, amd_desktop, "amd_desktop",
                  &testing::sensors_fixture::kAmdUsage, false);
BENCHMARK_CAPTURE(BM_SweepLinuxFixture, laptop_igpu, "laptop_igpu",
                  &testing::sensors_fixture::kLaptopUsage, false);

// The machine the benchmark runs on, as the agent would read it.
void BM_SweepThisMachine(benchmark::State& state) {
    platform::SystemTreeOptions options;
    options.nvidia = platform::load_nvidia_library();
    auto computer = platform::make_system_computer(std::move(options));
    // The groups are chosen before Open(), and the node count is taken after it.
    computer->IsCpuEnabled = computer->IsGpuEnabled = computer->IsStorageEnabled = true;
    computer->Open();
    state.counters["nodes"] = static_cast<double>(computer->Hardware().size());
    run_sweeps(state, *computer, nullptr);
}
BENCHMARK(BM_SweepThisMachine);

// Builds 7 nodes with 89 sensors: 53 on the processor, 10 on each of the two GPUs and 4 on each of
// the four disks.
agent::ReplayTree large_desktop() {
    using agent::ReplayNode;
    using agent::ReplaySensor;
    ReplayNode cpu{2, "AMD Ryzen 9 7950X 16-Core Processor", {}, {}, false};
    for (int i = 1; i <= 16; ++i) {
        cpu.sensors.push_back({5, "CPU Core #" + std::to_string(i), 10.0 + i});
    }
    cpu.sensors.push_back({5, "CPU Total", 25.5});
    cpu.sensors.push_back({4, "Core (Tctl/Tdie)", 71.25});
    cpu.sensors.push_back({4, "CCD1 (Tdie)", 66.0});
    cpu.sensors.push_back({4, "CCD2 (Tdie)", 64.5});
    for (int i = 1; i <= 16; ++i) {
        // Two sensors per core, with the clock differing by core: 4501 for the first, 4516 for the
        // last.
        cpu.sensors.push_back({3, "CPU Core #" + std::to_string(i), 4500.0 + i});
        cpu.sensors.push_back({0, "CPU Core #" + std::to_string(i) + " VID", 1.2});
    }
    cpu.sensors.push_back({9, "Package", 142.0});
    auto gpu = [](int type, const char* name) {
        return ReplayNode{type,
                          name,
                          {{4, "GPU Core", 61.0},
                           {4, "GPU Hot Spot", 75.0},
                           {4, "GPU Memory", 70.0},
                           {5, "GPU Core", 97.0},
                           {5, "GPU Memory Controller", 40.0},
                           {3, "GPU Core", 2520.0},
                           {3, "GPU Memory", 10501.0},
                           {11, "GPU Memory Total", 24564.0},
                           {11, "GPU Memory Used", 6120.0},
                           {9, "GPU Package", 320.0}},
                          {},
                          false};
    };
    agent::ReplayTree tree = {cpu, gpu(4, "NVIDIA GeForce RTX 4090"),
                              gpu(5, "AMD Radeon RX 7900 XTX")};
    // Values scale with the disk number: disk 1 reads at 1.5e6 and is 41 full, disk 4 reads at 6e6
    // and is 44 full.
    for (int i = 1; i <= 4; ++i) {
        tree.push_back(ReplayNode{7,
                                  "Disk " + std::to_string(i),
                                  {{4, "Temperature", 38.0},
                                   {5, "Used Space", 40.0 + i},
                                   {12, "Read Rate", 1.5e6 * i},
                                   {12, "Write Rate", 2.5e5 * i}},
                                  {},
                                  false});
    }
    return tree;
}

void BM_SweepLargeReplay(benchmark::State& state) {
    agent::ReplayComputer computer({large_desktop()});
    computer.Open();
    run_sweeps(state, computer, nullptr);
}
BENCHMARK(BM_SweepLargeReplay);

}  // namespace

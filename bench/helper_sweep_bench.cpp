// Cost of one sweep through the sensor helper: the helper (under mono, with
// the fake sensor library) and the agent measured apart. The agent's share
// is its own CPU time per sweep (writing the request, reading and parsing the
// tree, the sweep's rules); the helper's is its CPU time per sweep, from the
// children's CPU time after it has ended, less that of a helper that was
// started, opened and ended without a sweep.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include "agent/measure/helper_tree.hpp"
#include "agent/measure/sweep.hpp"

namespace {

using namespace vorlo;

double cpu_seconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A desktop PC's tree: 8 cores with two threads, a GPU, two disks, memory,
// two network adapters, a board with its monitoring chip (158 sensors).
std::string desktop_scenario() {
    std::string s = "node 0 ASUS PRIME Z690-P\nsub 1 Nuvoton NCT6798D\n";
    for (int i = 1; i <= 30; ++i) {
        s += "sensor " + std::to_string(i % 3 == 0 ? 2 : 0) + " " + std::to_string(i * 1.5) +
             " Channel #" + std::to_string(i) + "\n";
    }
    s += "node 2 Intel Core i7-12700K\n";
    for (int i = 1; i <= 16; ++i) {
        const std::string core = "CPU Core #" + std::to_string(i);
        s += "sensor 5 " + std::to_string(10 + i) + " " + core + "\n";
        s += "sensor 3 " + std::to_string(4000 + i) + " " + core + "\n";
        s += "sensor 4 " + std::to_string(40 + i) + " " + core + "\n";
    }
    s += "sensor 4 55 CPU Package\nsensor 5 20 CPU Total\nsensor 9 65.5 CPU Package\n";
    s += "node 4 NVIDIA GeForce RTX 4070\n";
    for (const char* n : {"GPU Core", "GPU Memory", "GPU Video Engine", "GPU Bus"}) {
        s += std::string("sensor 5 12.5 ") + n + "\nsensor 3 1800 " + n + "\n";
    }
    s += "sensor 4 61 GPU Core\nsensor 4 70 GPU Hot Spot\nsensor 11 12282 GPU Memory Total\n"
         "sensor 11 2100 GPU Memory Used\nsensor 11 10182 GPU Memory Free\n";
    for (const char* disk : {"Samsung SSD 980 PRO 1TB", "WDC WD20EZRZ"}) {
        s += std::string("node 7 ") + disk + "\n";
        s += "sensor 4 38 Temperature\nsensor 5 37.6 Used Space\nsensor 5 1.5 Read Activity\n"
             "sensor 5 0.5 Write Activity\nsensor 5 2 Total Activity\nsensor 10 1536000 Read Rate\n"
             "sensor 10 20000 Write Rate\nsensor 10 1200 Data Read\nsensor 10 900 Data Written\n";
    }
    s += "node 3 Generic Memory\nsensor 5 41.2 Memory\nsensor 10 13.1 Memory Used\n"
         "sensor 10 18.7 Memory Available\nsensor 5 12 Virtual Memory\n";
    for (const char* net : {"Ethernet", "Wi-Fi"}) {
        s += std::string("node 8 ") + net + "\n";
        s += "sensor 10 1.2 Data Uploaded\nsensor 10 3.4 Data Downloaded\n"
             "sensor 5 0.3 Network Utilization\nsensor 11 1200 Upload Speed\n"
             "sensor 11 5400 Download Speed\n";
    }
    return s;
}

std::unique_ptr<agent::HelperComputer> opened_helper() {
    agent::HelperOptions o;
    o.command = {VORLO_MONO, VORLO_SENSOR_HELPER_EXE};
    auto c = agent::start_sensor_helper(o, agent::helper_load_arguments(VORLO_FAKE_SENSOR_LIBRARY));
    c->IsCpuEnabled = c->IsMemoryEnabled = c->IsNetworkEnabled = c->IsGpuEnabled =
        c->IsStorageEnabled = true;
    c->Open();
    return c;
}

void BM_SweepThroughHelper(benchmark::State& state) {
    const std::string scenario = "/tmp/helper-sweep-bench-" + std::to_string(getpid()) + ".txt";
    std::ofstream(scenario) << desktop_scenario();
    setenv("FAKE_SENSOR_SCENARIO", scenario.c_str(), 1);

    // A helper without sweeps: its start-up is not part of a sweep.
    double before = children_cpu_seconds();
    opened_helper().reset();
    const double startup = children_cpu_seconds() - before;

    agent::SensorSnapshot snap;
    agent::make_slot_tables(snap, 8);
    before = children_cpu_seconds();
    auto computer = opened_helper();
    for (int i = 0; i < 20; ++i) {
        agent::fetch_temp(*computer, snap);  // the helper's JIT warms up
    }
    const double agent_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::int64_t sweeps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(agent::fetch_temp(*computer, snap));
        ++sweeps;
    }
    const double agent_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - agent_start;
    computer.reset();
    const double helper_cpu = children_cpu_seconds() - before - startup;
    std::remove(scenario.c_str());
    state.counters["agent_cpu_us"] = agent_cpu / static_cast<double>(sweeps) * 1e6;
    state.counters["helper_cpu_us"] = helper_cpu / static_cast<double>(sweeps + 20) * 1e6;
    state.counters["helper_startup_ms"] = startup * 1e3;
}
BENCHMARK(BM_SweepThroughHelper)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// CPU cost of the operating-system counters of one monitor cycle and of one
// frame-rate probe. Run from a Release build:
//   build-rel/bench/counters_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/measure/frame_rate.hpp"
#include "agent/measure/system_sample.hpp"
#include "platform/clock.hpp"
#include "platform/linux/host_addresses.hpp"
#include "platform/os_counters.hpp"

namespace {

using namespace vorlo;

// sample_network + read_cpu_load + read_memory_share on this machine.
void BM_CycleCounters(benchmark::State& st) {
    auto os = platform::make_os_counters();
    agent::SystemSample sample;
    double load = 0;
    for (auto _ : st) {
        agent::sample_network(sample, *os, platform::system_clock());
        load += agent::read_cpu_load(*os);
        agent::read_memory_share(sample, *os);
    }
    benchmark::DoNotOptimize(load);
    st.counters["interfaces"] = static_cast<double>(os->interfaces().size());
}
BENCHMARK(BM_CycleCounters);

// The parts, to see where the time goes.
void BM_ResolverLookup(benchmark::State& st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(platform::linux_os::resolver_ipv4_addresses());
    }
}
BENCHMARK(BM_ResolverLookup);

void BM_UpInterfaceAddresses(benchmark::State& st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(platform::linux_os::up_interface_ipv4_addresses());
    }
}
BENCHMARK(BM_UpInterfaceAddresses);

void BM_InterfaceTable(benchmark::State& st) {
    auto os = platform::make_os_counters();
    for (auto _ : st) {
        benchmark::DoNotOptimize(os->interfaces().data());
    }
}
BENCHMARK(BM_InterfaceTable);

void BM_AddressLookup(benchmark::State& st) {
    auto os = platform::make_os_counters();
    for (auto _ : st) {
        benchmark::DoNotOptimize(os->host_ipv4_addresses());
    }
}
BENCHMARK(BM_AddressLookup);

void BM_CpuLoad(benchmark::State& st) {
    auto os = platform::make_os_counters();
    for (auto _ : st) {
        benchmark::DoNotOptimize(agent::read_cpu_load(*os));
    }
}
BENCHMARK(BM_CpuLoad);

void BM_MemoryShare(benchmark::State& st) {
    auto os = platform::make_os_counters();
    agent::SystemSample sample;
    for (auto _ : st) {
        agent::read_memory_share(sample, *os);
    }
    benchmark::DoNotOptimize(sample.ramusage);
}
BENCHMARK(BM_MemoryShare);

// A full-size section (4,485,160 bytes) with 8 application entries, each with
// a new period at every probe, published as a shared-memory object.
void BM_FpsProbe8Entries(benchmark::State& st) {
    const std::string name = "/vorlo-bench-fps-" + std::to_string(::getpid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(agent::kFpsViewSize)) != 0) {
        st.SkipWithError("cannot publish a section");
        return;
    }
    auto* base = static_cast<std::uint8_t*>(
        ::mmap(nullptr, agent::kFpsViewSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(base + at, &v, 4); };
    std::memcpy(base, "SSTR", 4);
    put(4, 0x20000);
    put(8, 6432);  // entry size
    put(12, 256);  // entry array offset
    put(16, 8);    // entries
    std::uint32_t t0 = 1000;
    auto section = platform::make_shared_memory(name);
    agent::FrameRateState state;
    for (auto _ : st) {
        // Publishing the next period costs 32 small stores, next to nothing.
        t0 += 1000;
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::size_t e = 256 + i * 6432;
            put(e, 100 + i);
            put(e + 268, t0);
            put(e + 272, t0 + 1000);
            put(e + 276, 60 + i);
        }
        agent::update_fps(state, *section);
    }
    ::munmap(base, agent::kFpsViewSize);
    ::shm_unlink(name.c_str());
    if (state.fps.load() != 67) {
        st.SkipWithError("unexpected probe value");
    }
}
BENCHMARK(BM_FpsProbe8Entries);

}  // namespace

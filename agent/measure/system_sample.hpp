#pragma once
// Operating-system side of the measurements: processor counts, CPU load,
// free-memory share and the network sample with the local address.
// Written and read by the worker thread only.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/clock.hpp"
#include "platform/os_counters.hpp"

namespace vorlo::agent {

struct SystemSample {
    int cpucore = 0;      // physical processor cores
    int cputhread = 0;    // logical processors
    double ramusage = 0;  // available (free) share of physical memory, percent

    // Network sample: reset to 0 at the start of every sample.
    int networktype = 0;                   // 0 none, 1 Ethernet, 2 Wi-Fi
    double mb_recv = 0;                    // total received, hundredths of a MiB
    double mb_sent = 0;                    // total sent, hundredths of a MiB
    double dl_rate = 0;                    // receive rate, tenths of a KiB per second
    double ul_rate = 0;                    // send rate, tenths of a KiB per second
    std::string myip = "255.255.255.255";  // kept when a lookup fails

    // Sampler state, kept for the life of the process.
    std::int64_t old_dldata = 0;  // received total stored by the last match
    std::int64_t old_uldata = 0;  // sent total stored by the last match
    double tick = 0;              // clock reading at the end of the last scan

    // Previous totals per interface name. Rates are taken against the same
    // interface's previous totals, so they never mix two interfaces; an
    // interface seen for the first time counts from 0.
    struct Totals {
        std::int64_t recv = 0;
        std::int64_t sent = 0;
    };
    std::unordered_map<std::string, Totals> old_totals;
};

// Rounds to 2 decimal places as the exact binary value dictates (an exact tie
// goes to the even hundredth) and returns the double nearest that result.
double round2(double value);

// Sets `cpucore` and `cputhread`. When the system cannot tell the physical
// cores, the logical count is used and one console line says so.
void read_core_counts(SystemSample& sample, platform::OsCounters& os);

// Sets `ramusage` = available x 100 / total, unrounded.
void read_memory_share(SystemSample& sample, platform::OsCounters& os);

// System CPU utilisation in percent since the previous reading (0 first).
double read_cpu_load(platform::OsCounters& os);

// One network sample: picks the last interface that matches the Ethernet or
// Wi-Fi rule, fills the totals and rates and looks up `myip`. Failures of the
// clock or the interface table propagate; failures after them are swallowed.
void sample_network(SystemSample& sample, platform::OsCounters& os, platform::Clock& clock);

}  // namespace vorlo::agent

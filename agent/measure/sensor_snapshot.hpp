#pragma once
// What the hardware sweep gathers for the frames. One process-wide record,
// written by the sweep and read by the frame builders, both on the worker.
// Units are the sensor library's: degrees C, MHz, percent, bytes per second.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlo::agent {

// One core's readings. `freq` and `temp` are empty when the sensor had no reading.
struct CoreSlot {
    std::int64_t load = 0;             // percent, truncated
    std::optional<double> freq = 0.0;  // MHz as reported
    std::optional<double> temp = 0.0;  // degrees C as reported
};

// One GPU's readings.
struct GpuSlot {
    std::string name;       // at most 15 characters (see gpu_slot_name)
    std::int64_t load = 0;  // percent
    std::int64_t freq = 0;  // MHz
    std::int64_t temp = 0;  // degrees C
    int type = 0;           // 1 NVIDIA, 2 AMD
};

inline constexpr std::size_t kMaxCoreSlots = 8;
inline constexpr std::size_t kGpuSlots = 8;

struct SensorSnapshot {
    std::string cpuname;          // name of the last CPU node
    int cardtype = 0;             // make of the last GPU node: 0 none yet, 1 NVIDIA, 2 AMD
    std::string gpuname = "N/A";  // GPU slot name of the last GPU node
    int hddcount = 0;             // storage nodes met in this sweep
    std::string disk1name;
    std::string disk2name;
    std::int64_t disk1read = 0;  // read rate in units of 1000^disk1readunit bytes/s
    std::int64_t disk2read = 0;
    int disk1readunit = 0;  // 0 to 3
    int disk2readunit = 0;
    std::int64_t disk1write = 0;  // write rate, same scaling as the read rate
    std::int64_t disk2write = 0;
    int disk1writeunit = 0;
    int disk2writeunit = 0;
    std::int64_t disk1free = 0;  // percent free
    std::int64_t disk2free = 0;
    double backup_cputemp = 0;            // highest CPU temperature of the sweep
    std::int64_t backup_cputemp_amd = 0;  // last CPU package/average temperature above 0
    std::int64_t backup_cpuclock = 0;     // average CPU clock, MHz
    double backup_gputemp = 0;            // highest GPU temperature of the sweep
    std::int64_t backup_gpuload = 0;      // last GPU core load above 0
    double backup_gpuclock = 0;           // highest GPU core clock of the sweep, MHz
    double gpumem_free = 0;               // free GPU memory, percent
    int total_gpu = 0;                    // GPU nodes met, capped at 7
    std::vector<CoreSlot> core_data;      // min(cpucore, 8) slots, made once
    std::vector<GpuSlot> gpu_data;        // 8 slots, made once
};

// Creates the slot tables once per process: min(cpucore, 8) core slots and 8
// GPU slots, all zero. cpucore below 0 counts as 0.
void make_slot_tables(SensorSnapshot& snapshot, int cpucore);

}  // namespace vorlo::agent

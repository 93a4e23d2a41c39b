#pragma once
// Parsers for the procfs and sysfs texts the counters are read from. Each
// takes the text of one file; none touches the file system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_counters.hpp"

namespace vorlo::platform::linux_os {

// Aggregate CPU time from the "cpu" line of /proc/stat, in clock ticks.
struct CpuTimes {
    std::uint64_t busy = 0;   // everything but idle and iowait
    std::uint64_t total = 0;  // user..steal (guest time is already in user/nice)
};
// Throws std::runtime_error when the text has no "cpu" line.
CpuTimes parse_proc_stat(std::string_view text);

// Percent busy between two readings, 0 to 100; nullopt when no tick passed.
std::optional<double> cpu_busy_percent(const CpuTimes& before, const CpuTimes& after);

// MemAvailable and MemTotal of /proc/meminfo, in bytes. Without MemAvailable
// (kernels before 3.14) available is MemFree + Buffers + Cached. Throws
// std::runtime_error when MemTotal is missing.
MemoryInfo parse_meminfo(std::string_view text);

// One line of /proc/net/dev.
struct NetDevLine {
    std::string name;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;
};
// Fills `out` with the interfaces of /proc/net/dev in the file's order,
// reusing its storage. Lines that do not parse are skipped.
void parse_net_dev(std::string_view text, std::vector<NetDevLine>& out);

// A CPU list such as "0-3,6,8-9\n" (sysfs "online"); empty text gives none.
// Throws std::runtime_error on a malformed list.
std::vector<int> parse_cpu_list(std::string_view text);

// A whole decimal number, white space around it allowed; nullopt otherwise.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace vorlo::platform::linux_os

#pragma once
// Processor counts from sysfs (root/sys/devices/system/cpu).
#include <string>

namespace vorlo::platform::linux_os {

struct CoreCounts {
    int physical = 0;  // distinct (package, core) pairs of online CPUs; 0 unknown
    int logical = 0;   // online CPUs
};

// Reads the online list and each online CPU's topology. Logical falls back to
// the running system's online count when the list cannot be read; physical
// is 0 when any topology file is missing or unreadable.
CoreCounts read_core_counts(const std::string& root);

}  // namespace vorlo::platform::linux_os

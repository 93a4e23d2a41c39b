/*
 * Each override hands back a public field that the test sets beforehand, so the code under test
 * sees exactly the scripted numbers. The address lookup does more: it counts its calls and throws
 * when told to, which lets a test prove that a sample reached the lookup or stopped before it.
 */
#pragma once
// Scripted operating-system counters for the measure tests.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os_counters.hpp"

namespace vorlo::testing {

class FakeOsCounters final : public platform::OsCounters {
  public:
    int physical = 4;
    int logical = 8;
    double cpu = 0;
    platform::MemoryInfo mem;
    std::vector<platform::NetInterface> table;
    std::vector<std::string> addresses{"192.168.1.20"};
    bool lookup_fails = false;
    int lookups = 0;

    int physical_cores() override { return physical; }
    int logical_processors() override { return logical; }
    double cpu_utilisation() override { return cpu; }
    platform::MemoryInfo memory() override { return mem; }
    const std::vector<platform::NetInterface>& interfaces() override { return table; }
    std::vector<std::string> host_ipv4_addresses() override {
        // Counted before the throw, so a failing lookup is counted too.
        ++lookups;
        if (lookup_fails) {
            throw std::runtime_error("lookup failed");
        }
        return addresses;
    }
};

}  // namespace vorlo::testing

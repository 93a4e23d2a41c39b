#pragma once
// Operating-system counters the agent samples: processor counts, CPU
// utilisation, memory, network interface byte totals and local addresses.
// One object per process; only the worker thread calls it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlo::platform {

// Bytes of physical memory.
struct MemoryInfo {
    std::uint64_t available = 0;
    std::uint64_t total = 0;
};

// One network interface. `name` carries the interface's kind the way the
// measure code's rules read it: "Ethernet (eth0)", "Wi-Fi (wlan0)"; loopback
// and virtual devices get names that neither rule takes ("Loopback (lo)",
// "Virtual (br0)"). Totals are bytes since the interface appeared and never
// decrease within the process (a wrapped or reset counter is continued).
struct NetInterface {
    std::string name;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;
};

class OsCounters {
  public:
    virtual ~OsCounters() = default;
    // Physical cores; 0 when the system cannot tell.
    virtual int physical_cores() = 0;
    // Logical processors online (at least 1).
    virtual int logical_processors() = 0;
    // System-wide CPU utilisation in percent since the previous call; the
    // first call of the object gives 0. Throws std::runtime_error on failure.
    virtual double cpu_utilisation() = 0;
    // Throws std::runtime_error on failure.
    virtual MemoryInfo memory() = 0;
    // Interfaces in the system's order. The reference stays valid until the
    // next call; its storage is reused. Throws std::runtime_error on failure.
    virtual const std::vector<NetInterface>& interfaces() = 0;
    // IPv4 addresses of the local host name in resolver order, then those of
    // the interfaces that are up (each address once). Throws
    // std::runtime_error when neither source gives an address.
    virtual std::vector<std::string> host_ipv4_addresses() = 0;
};

// The running system's counters, read below `root` ("/" in production; a
// fixture tree in tests). Address lookups always use the live resolver.
std::unique_ptr<OsCounters> make_os_counters(const std::string& root = "/");

}  // namespace vorlo::platform

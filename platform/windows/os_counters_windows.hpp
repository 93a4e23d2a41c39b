#pragma once
// The pieces of the Windows counters: parsers that take what the API calls
// return (a processor-information buffer, two system-time readings, rows of
// the interface table), so tests can feed captured rows, and the readers
// that make those calls.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net_kind.hpp"
#include "platform/os_counters.hpp"

namespace vorlo::platform::windows_os {

struct CoreCounts {
    int physical = 0;  // processor-core records; 0 unknown
    int logical = 0;   // processors set in the cores' group masks
};

// Counts the RelationProcessorCore records of a buffer filled by
// GetLogicalProcessorInformationEx (records of other relations are passed
// over). A record whose size is too small or runs past the buffer ends the
// walk; what was counted before it stands.
CoreCounts parse_processor_cores(std::span<const std::byte> buffer);
// GetLogicalProcessorInformationEx for the running system; logical falls
// back to GetActiveProcessorCount and physical to 0 when the call fails.
CoreCounts read_core_counts();

// A GetSystemTimes reading in 100 ns units; kernel time includes idle time.
struct SystemTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};
// Percent busy between two readings, 0 to 100; nullopt when no time passed.
std::optional<double> cpu_busy_percent(const SystemTimes& before, const SystemTimes& after);
// Throws std::runtime_error when GetSystemTimes fails.
SystemTimes read_system_times();

// Throws std::runtime_error when GlobalMemoryStatusEx fails.
MemoryInfo read_memory();

// Interface types of the table (IANA ifType numbers, as MIB_IF_ROW2.Type).
inline constexpr std::uint32_t kIfTypeEthernet = 6;
inline constexpr std::uint32_t kIfTypeLoopback = 24;
inline constexpr std::uint32_t kIfTypeWifi = 71;

// The fields of one MIB_IF_ROW2 the table needs, texts in UTF-8.
struct IfRow {
    std::uint64_t luid = 0;   // InterfaceLuid: stable while the interface exists
    std::uint32_t type = 0;   // Type
    bool hardware = false;    // InterfaceAndOperStatusFlags.HardwareInterface
    bool filter = false;      // InterfaceAndOperStatusFlags.FilterInterface
    std::string alias;        // Alias: the name the user sees ("Ethernet 2", "Wi-Fi")
    std::string description;  // Description: the adapter ("Intel(R) Ethernet Connection I219-V")
    std::uint64_t in_octets = 0;
    std::uint64_t out_octets = 0;
};

using platform::NetKind;
NetKind classify(const IfRow& row);

// The name the sample rules see: "Ethernet (Ethernet 2)", "Wi-Fi (Wi-Fi)",
// "Loopback Pseudo-Interface (Loopback Pseudo-Interface 1)",
// "Pseudo-Interface (vEthernet (WSL))", "Network adapter (Cellular)". The
// alias names the interface; the description stands in when it is empty.
std::string display_name(NetKind kind, const IfRow& row);

// A byte counter continued across resets (an adapter that was disabled and
// enabled again), so that it never drops.
class ContinuedCounter {
  public:
    std::uint64_t update(std::uint64_t raw);

  private:
    bool seen_ = false;
    std::uint64_t last_raw_ = 0;
    std::uint64_t total_ = 0;
};

// What the Linux host says of an interface that wine lists: wine marks every
// interface but loopback as an Ethernet hardware interface, bridges and
// tunnels included, and the host's sysfs entry tells them apart.
struct HostNetFacts {
    bool device = false;    // /sys/class/net/NAME/device: hardware behind it
    bool wireless = false;  // .../wireless or .../phy80211
};
// The row with the host's facts applied (the loopback row is left as it is).
IfRow with_host_facts(IfRow row, const HostNetFacts& facts);
// The facts of the interface `name` read through wine's drive Z:.
HostNetFacts read_host_net_facts(const std::string& name);

// The interface table built from rows: filter interfaces (the light-weight
// filters that NDIS stacks on an adapter, each repeating its counters) are
// left out; every other row keeps the API's order. `refine`, when given, is
// applied to a row the first time its interface is seen (under wine: the
// host's facts).
class NetInterfaceTable {
  public:
    using Refine = std::function<IfRow(const IfRow&)>;
    explicit NetInterfaceTable(Refine refine = {}) : refine_(std::move(refine)) {}
    const std::vector<NetInterface>& update(const std::vector<IfRow>& rows);

  private:
    struct Tracked {
        std::string display;
        ContinuedCounter rx;
        ContinuedCounter tx;
    };
    Refine refine_;
    std::vector<NetInterface> table_;
    std::unordered_map<std::uint64_t, Tracked> tracked_;
};

// GetIfTable2 as rows. Throws std::runtime_error when the call fails.
std::vector<IfRow> read_if_rows();

}  // namespace vorlo::platform::windows_os

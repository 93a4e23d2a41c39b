// OsCounters over the Windows API: GetLogicalProcessorInformationEx,
// GetSystemTimes, GlobalMemoryStatusEx, GetIfTable2 and the address lookups.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <netioapi.h>
#include <iphlpapi.h>
// clang-format on

#include <stdexcept>
#include <vector>

#include "platform/windows/host_addresses_windows.hpp"
#include "platform/windows/os_counters_windows.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/wine_host.hpp"

namespace vorlo::platform {

namespace windows_os {

CoreCounts read_core_counts() {
    CoreCounts counts;
    DWORD size = 0;
    // Asks for the size only: the call is expected to fail with ERROR_INSUFFICIENT_BUFFER and set
    // size. Any other result, or a size of 64 MiB or more, skips the parsing.
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0 && size < (64U << 20)) {
        std::vector<std::byte> buffer(size);
        if (GetLogicalProcessorInformationEx(
                RelationProcessorCore,
                reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()), &size)) {
            counts = parse_processor_cores(std::span<const std::byte>(buffer.data(), size));
        }
    }
    // Reached when either call failed or the records held no processor bits; physical keeps
    // whatever was counted, 0 if nothing was.
    if (counts.logical <= 0) {
        counts.logical = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    }
    // Callers get at least 1 logical processor, even when both sources give nothing.
    if (counts.logical <= 0) {
        counts.logical = 1;
    }
    return counts;
}

SystemTimes read_system_times() {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) {
        throw std::runtime_error("cannot read the system times: " + error_text(GetLastError()));
    }
    // A FILETIME is a 64-bit count split in two halves: high 1 and low 5 give 4294967301. The high
    // half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    auto units = [](const FILETIME& ft) {
        return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    };
    return SystemTimes{units(idle), units(kernel), units(user)};
}

MemoryInfo read_memory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength to be set beforehand and fails without it.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) {
        throw std::runtime_error("cannot read the memory status: " + error_text(GetLastError()));
    }
    return MemoryInfo{status.ullAvailPhys, status.ullTotalPhys};
}

std::vector<IfRow> read_if_rows() {
    MIB_IF_TABLE2* table = nullptr;
    const DWORD rc = GetIfTable2(&table);
    if (rc != NO_ERROR || table == nullptr) {
        throw std::runtime_error("cannot read the interface table: " + error_text(rc));
    }
    std::vector<IfRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& r = table->Table[i];
        IfRow row;
        row.luid = r.InterfaceLuid.Value;
        row.type = r.Type;
        row.hardware = r.InterfaceAndOperStatusFlags.HardwareInterface != 0;
        row.filter = r.InterfaceAndOperStatusFlags.FilterInterface != 0;
        // The length is bounded by the array's size, so a text without a terminator is not read
        // past its end.
        row.alias = narrow(std::wstring_view(r.Alias, wcsnlen(r.Alias, IF_MAX_STRING_SIZE + 1)));
        row.description = narrow(
            std::wstring_view(r.Description, wcsnlen(r.Description, IF_MAX_STRING_SIZE + 1)));
        row.in_octets = r.InOctets;
        row.out_octets = r.OutOctets;
        rows.push_back(std::move(row));
    }
    // GetIfTable2 allocated the table, so it is released with FreeMibTable, and only after the
    // loop has copied each row out of it.
    FreeMibTable(table);
    return rows;
}

HostNetFacts read_host_net_facts(const std::string& name) {
    const std::wstring dir = host_path("/sys/class/net/" + name);
    // Only the presence of an entry counts, not its contents. A failed lookup of any kind reads as
    // absent, so an unknown name yields false for both facts.
    auto exists = [&](const wchar_t* leaf) {
        return GetFileAttributesW((dir + leaf).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    HostNetFacts facts;
    facts.device = exists(L"\\device");
    facts.wireless = exists(L"\\wireless") || exists(L"\\phy80211");
    return facts;
}

}  // namespace windows_os

namespace {

using namespace windows_os;

// Holds the state that spans calls: the core counts, the previous system times with the last
// percentage, and the interface table with its continued byte totals.
class WindowsOsCounters final : public OsCounters {
  public:
    int physical_cores() override { return counts().physical; }
    int logical_processors() override { return counts().logical; }

    // Measures the share of busy time since the previous call, so the span is set by how often it
    // is called. The first call returns 0 and only stores its reading.
    double cpu_utilisation() override {
        const SystemTimes now = read_system_times();
        if (!previous_) {
            previous_ = now;  // nothing to compare the first reading with
            return 0;
        }
        if (const auto busy = cpu_busy_percent(*previous_, now)) {
            last_ = *busy;
        }
        // No time passed since the previous reading: repeat its value. A
        // reading that went back is dropped and measuring starts from it.
        previous_ = now;
        return last_;
    }

    MemoryInfo memory() override { return read_memory(); }

    // The reference points into table_, whose contents the next call overwrites; a caller that
    // needs older values must copy them.
    const std::vector<NetInterface>& interfaces() override { return table_.update(read_if_rows()); }

    std::vector<std::string> host_ipv4_addresses() override {
        // Addresses found through the host name are merged with those of the adapters that are up,
        // so either source alone is enough.
        auto all =
            merge_addresses(host_name_.addresses(), up_adapter_addresses(read_adapter_rows()));
        if (all.empty()) {
            throw std::runtime_error("no IPv4 address for this host");
        }
        return all;
    }

  private:
    // Read on first use and kept, so physical_cores() and logical_processors() answer from the
    // same reading.
    const CoreCounts& counts() {
        if (!counts_) {
            counts_ = read_core_counts();
        }
        return *counts_;
    }

    // Under wine the alias is the Linux interface name.
    NetInterfaceTable table_{running_under_wine() ? NetInterfaceTable::Refine([](const IfRow& row) {
        // Runs once for each new interface, because the table refines a row only when it first
        // sees its luid.
        return with_host_facts(row, read_host_net_facts(row.alias));
    })
                                                  : NetInterfaceTable::Refine()};
    HostNameAddresses host_name_{system_clock(), resolver_ipv4_addresses};
    std::optional<SystemTimes> previous_;
    double last_ = 0;
    std::optional<CoreCounts> counts_;
};

}  // namespace

// `root` names a procfs/sysfs tree on Linux; Windows has no such tree, so
// the counters always come from the running system.
std::unique_ptr<OsCounters> make_os_counters(const std::string& /*root*/) {
    // Each object starts with no previous reading and an empty table, so its own first
    // cpu_utilisation() returns 0.
    return std::make_unique<WindowsOsCounters>();
}

}  // namespace vorlo::platform

#include "agent/measure/system_sample.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "common/console.hpp"

namespace vorlo::agent {

namespace {

constexpr double kMiB = 1048576.0;
constexpr double kKiB = 1024.0;
// "Ethernet" in Thai, as Thai-language systems name their adapters.
constexpr std::string_view kThaiEthernet =
    "\u0e2d\u0e35\u0e40\u0e17\u0e2d\u0e23\u0e4c\u0e40\u0e19\u0e47\u0e15";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool excluded(std::string_view name) {
    return contains(name, "Pseudo") || contains(name, "Loopback");
}

// Kind of interface a name stands for: 1 Ethernet, 2 Wi-Fi, 0 neither. The
// Ethernet rule is tested first and wins when a name would pass both.
int interface_kind(const platform::NetInterface& nic) {
    if (nic.rx_bytes == 0 || excluded(nic.name)) {
        return 0;
    }
    if (contains(nic.name, "Ethernet") || contains(nic.name, kThaiEthernet)) {
        return 1;
    }
    if (contains(nic.name, "Wi-Fi")) {
        return 2;
    }
    return 0;
}

// Steps that run under one guard: the interface scan, the end time of the
// scan and the address lookup. Returns at the first failure, keeping what was
// set before it.
void scan_and_lookup(SystemSample& s, const std::vector<platform::NetInterface>& table,
                     platform::OsCounters& os, platform::Clock& clock, double tock) {
    const double interval = tock - s.tick;
    for (const auto& nic : table) {
        const int kind = interface_kind(nic);
        if (kind == 0) {
            continue;
        }
        s.networktype = kind;
        auto it = s.old_totals.find(nic.name);
        if (it == s.old_totals.end()) {
            it = s.old_totals.emplace(nic.name, SystemSample::Totals{}).first;
        }
        const auto recv = static_cast<std::int64_t>(nic.rx_bytes);
        const auto sent = static_cast<std::int64_t>(nic.tx_bytes);
        const std::int64_t d = recv - it->second.recv;
        const std::int64_t u = sent - it->second.sent;
        s.mb_recv = round2(static_cast<double>(recv) / kMiB) * 100;
        s.mb_sent = round2(static_cast<double>(sent) / kMiB) * 100;
        if (interval == 0) {
            return;  // no time has passed: a rate cannot be formed
        }
        s.dl_rate = round2(static_cast<double>(d) / kKiB / interval) * 10;
        s.ul_rate = round2(static_cast<double>(u) / kKiB / interval) * 10;
        it->second = {recv, sent};
        s.old_dldata = recv;
        s.old_uldata = sent;
    }
    s.tick = clock.monotonic();
    for (const auto& ip : os.host_ipv4_addresses()) {
        if (!ip.starts_with("127.")) {
            s.myip = ip;
            return;
        }
    }
    // Only loopback addresses: the previous address stays.
}

}  // namespace

double round2(double value) {
    // The shortest fixed form with two decimals is rounded from the exact
    // binary value, ties to even; reading it back gives the nearest double.
    char buf[400];
    const auto out = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (out.ec != std::errc{}) {
        return value;  // not reached: the buffer holds any double
    }
    double result = value;
    std::from_chars(buf, out.ptr, result);
    return result;
}

void read_core_counts(SystemSample& sample, platform::OsCounters& os) {
    sample.cputhread = os.logical_processors();
    sample.cpucore = os.physical_cores();
    if (sample.cpucore <= 0) {
        sample.cpucore = sample.cputhread;
        console_line("Physical core count not available, using " +
                     std::to_string(sample.cputhread) + " logical processors");
    }
}

void read_memory_share(SystemSample& sample, platform::OsCounters& os) {
    const platform::MemoryInfo mem = os.memory();
    if (mem.total == 0) {
        throw std::runtime_error("total physical memory reads as 0");
    }
    sample.ramusage = static_cast<double>(mem.available) * 100 / static_cast<double>(mem.total);
}

double read_cpu_load(platform::OsCounters& os) {
    return os.cpu_utilisation();
}

void sample_network(SystemSample& sample, platform::OsCounters& os, platform::Clock& clock) {
    const double tock = clock.monotonic();
    const auto& table = os.interfaces();
    sample.networktype = 0;
    sample.mb_recv = 0;
    sample.mb_sent = 0;
    sample.dl_rate = 0;
    sample.ul_rate = 0;
    try {
        scan_and_lookup(sample, table, os, clock, tock);
    } catch (const std::exception&) {
        // A failed lookup leaves `tick` and `myip` as they were; no message.
    }
}

}  // namespace vorlo::agent

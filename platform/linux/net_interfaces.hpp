#pragma once
// The interface table: /proc/net/dev in kernel order, each interface named by
// its kind from sysfs, byte totals continued across counter wraps and resets.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/proc_file.hpp"
#include "platform/linux/proc_text.hpp"
#include "platform/net_kind.hpp"
#include "platform/os_counters.hpp"

namespace vorlo::platform::linux_os {

using platform::NetKind;

// What sysfs says of an interface (/sys/class/net/NAME).
struct NetFacts {
    bool wireless = false;    // has "wireless" or "phy80211"
    bool has_device = false;  // has a "device" link: backed by hardware
    int type = -1;            // "type": ARPHRD number, 1 Ethernet, 772 loopback
};
NetKind classify(const NetFacts& facts);
NetFacts read_net_facts(const std::string& root, std::string_view name);

// The name the sample rules see: "Ethernet (eth0)", "Wi-Fi (wlan0)",
// "Loopback Pseudo-Interface (lo)", "Pseudo-Interface (br0)",
// "Network adapter (wwan0)". Only the first two can pass a rule.
std::string display_name(NetKind kind, std::string_view kernel_name);

// A byte counter continued across wraps (32-bit counters) and resets (a
// driver restart or an interface that came back), so that it never drops.
class ContinuedCounter {
  public:
    std::uint64_t update(std::uint64_t raw);

  private:
    bool seen_ = false;
    std::uint64_t last_raw_ = 0;
    std::uint64_t total_ = 0;
};

// Reads root/proc/net/dev (kept open) and builds the interface table.
class NetInterfaceTable {
  public:
    explicit NetInterfaceTable(std::string root);
    // Throws std::system_error when /proc/net/dev cannot be read.
    const std::vector<NetInterface>& read();

  private:
    struct Tracked {
        std::string display;
        ContinuedCounter rx;
        ContinuedCounter tx;
    };
    std::string root_;
    ProcFile file_;
    std::vector<NetDevLine> lines_;
    std::vector<NetInterface> table_;
    std::unordered_map<std::string, Tracked> tracked_;
};

}  // namespace vorlo::platform::linux_os

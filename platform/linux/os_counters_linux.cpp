// OsCounters over procfs and sysfs below a root folder.
#include <optional>
#include <stdexcept>

#include "platform/linux/cpu_topology.hpp"
#include "platform/linux/host_addresses.hpp"
#include "platform/linux/net_interfaces.hpp"
#include "platform/linux/proc_file.hpp"
#include "platform/linux/proc_stat_share.hpp"
#include "platform/linux/proc_text.hpp"
#include "platform/os_counters.hpp"

namespace vorlo::platform {

namespace {

using namespace linux_os;

class LinuxOsCounters final : public OsCounters {
  public:
    explicit LinuxOsCounters(std::string root)
        : root_(root.empty() || root == "/" ? std::string() : std::move(root)),
          stat_path_(root_ + "/proc/stat"),
          stat_(stat_path_),
          meminfo_(root_ + "/proc/meminfo"),
          net_(root_) {}

    int physical_cores() override { return counts().physical; }
    int logical_processors() override { return counts().logical; }

    double cpu_utilisation() override {
        // The sweep of this cycle has usually read the file already.
        const CpuTimes now = parse_proc_stat(take_proc_stat(stat_path_, shared_stat_)
                                                 ? std::string_view(shared_stat_)
                                                 : stat_.read());
        if (!previous_) {
            previous_ = now;  // nothing to compare the first reading with
            return 0;
        }
        if (const auto busy = cpu_busy_percent(*previous_, now)) {
            previous_ = now;
            last_ = *busy;
        }
        // No tick passed since the previous reading: repeat its value and
        // keep measuring from it.
        return last_;
    }

    MemoryInfo memory() override { return parse_meminfo(meminfo_.read()); }

    const std::vector<NetInterface>& interfaces() override { return net_.read(); }

    std::vector<std::string> host_ipv4_addresses() override {
        auto all = merge_addresses(host_name_.addresses(), interfaces_up_.addresses());
        if (all.empty()) {
            throw std::runtime_error("no IPv4 address for this host");
        }
        return all;
    }

  private:
    const CoreCounts& counts() {
        if (!counts_) {
            counts_ = linux_os::read_core_counts(root_);
        }
        return *counts_;
    }

    std::string root_;  // "" for the real root, so paths read "/proc/..."
    std::string stat_path_;
    ProcFile stat_;
    std::string shared_stat_;  // /proc/stat as the sweep read it
    ProcFile meminfo_;
    NetInterfaceTable net_;
    HostNameAddresses host_name_{system_clock(), resolver_ipv4_addresses};  // the resolver's answer, kept 10 s
    InterfaceAddresses interfaces_up_;             // read on every call
    std::optional<CpuTimes> previous_;
    double last_ = 0;
    std::optional<CoreCounts> counts_;
};

}  // namespace

std::unique_ptr<OsCounters> make_os_counters(const std::string& root) {
    return std::make_unique<LinuxOsCounters>(root);
}

}  // namespace vorlo::platform

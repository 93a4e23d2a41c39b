/*
 * Turns the lines of /proc/net/dev into rows with a display name and byte totals that keep growing
 * when a kernel counter wraps or restarts. The first sight of a name costs sysfs lookups for its
 * classification; later reads take the name and counters from tracked_. The returned table is
 * reused storage, overwritten by the next read.
 */
#include "platform/linux/net_interfaces.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace vorlo::platform::linux_os {

namespace {

constexpr int kArphrdEther = 1;
constexpr int kArphrdLoopback = 772;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The order matters: Wi-Fi interfaces commonly report the Ethernet type too, so the wireless test
// comes first, and loopback has no device, so it must be caught before the virtual case.
NetKind classify(const NetFacts& facts) {
    if (facts.wireless) {
        return NetKind::wifi;
    }
    if (facts.type == kArphrdLoopback) {
        return NetKind::loopback;
    }
    if (!facts.has_device) {
        return NetKind::virtual_device;  // bridges, tunnels, veth, containers
    }
    return facts.type == kArphrdEther ? NetKind::ethernet : NetKind::other;
}

NetFacts read_net_facts(const std::string& root, std::string_view name) {
    const std::string dir = root + "/sys/class/net/" + std::string(name);
    NetFacts facts;
    facts.wireless = exists(dir + "/wireless") || exists(dir + "/phy80211");
    facts.has_device = exists(dir + "/device");
    std::ifstream type_file(dir + "/type");
    std::stringstream text;
    text << type_file.rdbuf();
    if (const auto type = parse_integer(text.str())) {
        facts.type = static_cast<int>(*type);
    }
    return facts;
}

std::string display_name(NetKind kind, std::string_view kernel_name) {
    return interface_display_name(kind, kernel_name);
}

// The first value is taken whole as the starting total; later calls add only the growth since the
// previous value.
std::uint64_t ContinuedCounter::update(std::uint64_t raw) {
    if (!seen_) {
        seen_ = true;
        total_ = raw;
    } else if (raw >= last_raw_) {
        total_ += raw - last_raw_;
    } else if (last_raw_ >= 0xF0000000ULL && last_raw_ <= 0xFFFFFFFFULL && raw < 0x10000000ULL) {
        // Taken for a wrap only from near the top of 32 bits to near the bottom: 0xFFFFFF00
        // followed by 0x100 adds 512.
        total_ += raw + 0x100000000ULL - last_raw_;  // a 32-bit counter wrapped
    } else {
        // A drop from 5000 to 300 adds the 300 counted since the restart.
        total_ += raw;  // the counter started again from 0
    }
    last_raw_ = raw;
    return total_;
}

NetInterfaceTable::NetInterfaceTable(std::string root)
    : root_(std::move(root)), file_(root_ + "/proc/net/dev") {}

const std::vector<NetInterface>& NetInterfaceTable::read() {
    parse_net_dev(file_.read(), lines_);
    table_.resize(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const NetDevLine& line = lines_[i];
        auto it = tracked_.find(line.name);
        if (it == tracked_.end()) {
            // sysfs is asked once per interface name seen by the process
            Tracked t;
            t.display = display_name(classify(read_net_facts(root_, line.name)), line.name);
            it = tracked_.emplace(line.name, std::move(t)).first;
        }
        NetInterface& out = table_[i];
        // Rows go by position and may still hold another interface's name; comparing first spares
        // a copy when it is unchanged.
        if (out.name != it->second.display) {
            out.name = it->second.display;
        }
        // Counters belong to the name, not the row, so reordered lines do not mix totals.
        out.rx_bytes = it->second.rx.update(line.rx_bytes);
        out.tx_bytes = it->second.tx.update(line.tx_bytes);
    }
    return table_;
}

}  // namespace vorlo::platform::linux_os

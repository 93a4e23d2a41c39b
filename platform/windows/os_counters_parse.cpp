// The parsers of the Windows counters; see os_counters_windows.hpp.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/windows/os_counters_windows.hpp"

namespace vorlo::platform::windows_os {

CoreCounts parse_processor_cores(std::span<const std::byte> buffer) {
    CoreCounts counts;
    // Each record starts with its relationship and its size; the processor
    // part follows at a fixed offset.
    constexpr std::size_t kHead = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor);
    constexpr std::size_t kGroups = kHead + offsetof(PROCESSOR_RELATIONSHIP, GroupMask);
    std::size_t at = 0;
    // The size check below keeps at from passing buffer.size(), so this unsigned subtraction
    // cannot wrap.
    while (buffer.size() - at >= kHead) {
        LOGICAL_PROCESSOR_RELATIONSHIP relation{};
        DWORD size = 0;
        // Fields are copied out rather than read through a cast pointer, because the byte buffer
        // promises no alignment for the record types.
        std::memcpy(&relation, buffer.data() + at, sizeof relation);
        std::memcpy(&size,
                    buffer.data() + at + offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size),
                    sizeof size);
        // A size of 0 is refused here too; it would leave at unchanged and the loop would never
        // end.
        if (size < kHead || size > buffer.size() - at) {
            break;
        }
        if (relation == RelationProcessorCore && size >= kGroups) {
            WORD group_count = 0;
            std::memcpy(&group_count,
                        buffer.data() + at + kHead + offsetof(PROCESSOR_RELATIONSHIP, GroupCount),
                        sizeof group_count);
            ++counts.physical;
            for (WORD g = 0; g < group_count; ++g) {
                const std::size_t mask_at = kGroups + g * sizeof(GROUP_AFFINITY);
                // The group count comes from the record itself, so each mask must also fit within
                // the record's size before it is read.
                if (mask_at + sizeof(GROUP_AFFINITY) > size) {
                    break;
                }
                GROUP_AFFINITY affinity{};
                std::memcpy(&affinity, buffer.data() + at + mask_at, sizeof affinity);
                // One set bit is one logical processor: a core with mask 0x3 adds 2 to logical and
                // 1 to physical.
                counts.logical += std::popcount(static_cast<std::uint64_t>(affinity.Mask));
            }
        }
        at += size;
    }
    return counts;
}

std::optional<double> cpu_busy_percent(const SystemTimes& before, const SystemTimes& after) {
    if (after.kernel < before.kernel || after.user < before.user || after.idle < before.idle) {
        return std::nullopt;  // a reading from another boot or a broken counter
    }
    // Kernel time already contains idle time, so idle is not added again. With kernel up 800, user
    // up 200 and idle up 600, total is 1000 and the result is 40 percent.
    const std::uint64_t total = (after.kernel - before.kernel) + (after.user - before.user);
    if (total == 0) {
        return std::nullopt;
    }
    // Capped at total so that total - idle cannot wrap below zero when idle advanced further than
    // the sum.
    const std::uint64_t idle = std::min(after.idle - before.idle, total);
    return static_cast<double>(total - idle) * 100.0 / static_cast<double>(total);
}

NetKind classify(const IfRow& row) {
    if (row.type == kIfTypeLoopback) {
        return NetKind::loopback;
    }
    // Tested before the Wi-Fi and Ethernet types, so a software interface that reports either type
    // still counts as virtual.
    if (!row.hardware) {
        return NetKind::virtual_device;  // WAN miniports, Hyper-V switches, tunnels, VPNs
    }
    if (row.type == kIfTypeWifi) {
        return NetKind::wifi;
    }
    return row.type == kIfTypeEthernet ? NetKind::ethernet : NetKind::other;
}

std::string display_name(NetKind kind, const IfRow& row) {
    return interface_display_name(kind, row.alias.empty() ? row.description : row.alias);
}

IfRow with_host_facts(IfRow row, const HostNetFacts& facts) {
    if (row.type == kIfTypeLoopback) {
        return row;
    }
    row.hardware = facts.device;
    if (facts.wireless) {
        // The host's word wins both ways: a Wi-Fi row without a wireless entry on the host is
        // turned into Ethernet.
        row.type = kIfTypeWifi;
    } else if (row.type == kIfTypeWifi) {
        row.type = kIfTypeEthernet;
    }
    return row;
}

// The first reading is taken whole and later ones add their increase. Raw readings 100, 150, 30
// give 100, 150, 180.
std::uint64_t ContinuedCounter::update(std::uint64_t raw) {
    if (!seen_) {
        seen_ = true;
        total_ = raw;
    } else if (raw >= last_raw_) {
        total_ += raw - last_raw_;
    } else {
        total_ += raw;  // the counters are 64 bits: a drop is a restart from 0
    }
    last_raw_ = raw;
    return total_;
}

const std::vector<NetInterface>& NetInterfaceTable::update(const std::vector<IfRow>& rows) {
    std::size_t n = 0;
    for (const IfRow& row : rows) {
        if (row.filter) {
            continue;
        }
        auto it = tracked_.find(row.luid);
        // Naming and refine_ run once per luid; later updates reuse the stored name. Entries are
        // not erased, so an interface that disappears and returns under the same luid continues
        // its totals.
        if (it == tracked_.end()) {
            Tracked t;
            if (refine_) {
                const IfRow refined = refine_(row);
                t.display = display_name(classify(refined), refined);
            } else {
                t.display = display_name(classify(row), row);
            }
            it = tracked_.emplace(row.luid, std::move(t)).first;
        }
        if (n == table_.size()) {
            table_.emplace_back();
        }
        // Slots from the previous update are reused in row order, and a name is assigned only when
        // it differs, which spares string copies.
        NetInterface& out = table_[n++];
        if (out.name != it->second.display) {
            out.name = it->second.display;
        }
        out.rx_bytes = it->second.rx.update(row.in_octets);
        out.tx_bytes = it->second.tx.update(row.out_octets);
    }
    // Drops the slots left over when fewer rows came than last time. The returned reference shows
    // the new contents after the next update.
    table_.resize(n);
    return table_;
}

}  // namespace vorlo::platform::windows_os

/*
 * Feeds literal text and numbers to the parsers and small calculations behind the Linux counters,
 * without touching the real procfs or sysfs. The processor, memory and CPU list parsers throw
 * std::runtime_error on input they cannot use, while the network parser drops a bad line and keeps
 * the rest. The later tests cover how interfaces are classified and named, and how a raw counter
 * that wraps or restarts becomes a total that keeps rising.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/net_interfaces.hpp"
#include "platform/linux/proc_text.hpp"

namespace vorlo::platform::linux_os {
namespace {

TEST(ProcStat, AggregateCpuLine) {
    const CpuTimes t =
        parse_proc_stat("cpu  100 20 30 400 50 6 7 8 90 10\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1 2\n");
    // user nice system irq softirq steal are busy; idle and iowait are not;
    // guest time is already part of user and nice.
    EXPECT_EQ(t.total, 621u);
    // 100 + 20 + 30 + 6 + 7 + 8 = 171 busy. Adding idle 400 and iowait 50 gives the total of 621,
    // and the last two columns, 90 and 10, are left out so as not to count them twice.
    EXPECT_EQ(t.busy, 171u);

    // Four columns are enough and the absent ones count as zero: 10 + 0 + 5 = 15 busy, and 85 idle
    // makes 100.
    const CpuTimes old_kernel = parse_proc_stat("cpu  10 0 5 85\n");
    EXPECT_EQ(old_kernel.total, 100u);
    EXPECT_EQ(old_kernel.busy, 15u);

    // A line for a single processor must not be taken for the aggregate, and an aggregate line
    // with two columns is too short.
    EXPECT_THROW(parse_proc_stat("cpu0 1 2 3 4\n"), std::runtime_error);
    EXPECT_THROW(parse_proc_stat("cpu  1 2\n"), std::runtime_error);
}

TEST(ProcStat, BusyPercentBetweenReadings) {
    // Each pair is busy, then total: 50 more busy ticks out of 200 more in total give 25 percent.
    EXPECT_EQ(cpu_busy_percent({100, 1000}, {150, 1200}), 25.0);
    // With no ticks between the readings there is nothing to divide by, so there is no value
    // rather than a zero.
    EXPECT_EQ(cpu_busy_percent({100, 1000}, {100, 1000}), std::nullopt);
    EXPECT_EQ(cpu_busy_percent({100, 1000}, {90, 1100}), 0.0);  // never below 0
}

TEST(MemInfo, AvailableAndTotalInBytes) {
    const MemoryInfo m = parse_meminfo(
        "MemTotal:       16777216 kB\nMemFree:         1048576 kB\n"
        "MemAvailable:    6815744 kB\nBuffers:          10 kB\nCached:  20 kB\n");
    EXPECT_EQ(m.total, 16777216ULL * 1024);
    EXPECT_EQ(m.available, 6815744ULL * 1024);

    // Without a MemAvailable line the figure is the sum of free, buffers and cached: 100 + 20 +
    // 300 = 420 kB.
    const MemoryInfo old_kernel =
        parse_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\n");
    EXPECT_EQ(old_kernel.available, 420u * 1024);

    EXPECT_THROW(parse_meminfo("MemFree: 100 kB\n"), std::runtime_error);
}

TEST(NetDev, InterfacesInFileOrderWithStorageReused) {
    const char* text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
        "packets errs drop fifo colls carrier compressed\n"
        "    lo:  982451    8412    0    0    0     0          0         0   982451    "
        "8412    0    0    0     0       0          0\n"
        "enp0s31f6:18446744073709551615 1 0 0 0 0 0 0 98765432 2 0 0 0 0 0 0\n"
        "  bad: 1 2 3\n";
    // The list starts with five entries to show that leftovers from an earlier reading are
    // dropped. The two heading lines and the interface with only three numbers give no entry.
    std::vector<NetDevLine> out(5);
    parse_net_dev(text, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "lo");
    EXPECT_EQ(out[0].rx_bytes, 982451u);
    EXPECT_EQ(out[0].tx_bytes, 982451u);
    EXPECT_EQ(out[1].name, "enp0s31f6");
    // This is the largest 64-bit value, and it follows the colon without a space, so the name must
    // be split at the colon and not at white space.
    EXPECT_EQ(out[1].rx_bytes, 18446744073709551615ULL);
    EXPECT_EQ(out[1].tx_bytes, 98765432u);
}

TEST(CpuList, Ranges) {
    EXPECT_EQ(parse_cpu_list("0-3,6,8-9\n"), (std::vector<int>{0, 1, 2, 3, 6, 8, 9}));
    EXPECT_EQ(parse_cpu_list("0\n"), (std::vector<int>{0}));
    // A blank list is valid and means no CPUs, while a range that runs backwards or a letter is an
    // error.
    EXPECT_TRUE(parse_cpu_list("\n").empty());
    EXPECT_THROW(parse_cpu_list("3-1"), std::runtime_error);
    EXPECT_THROW(parse_cpu_list("a"), std::runtime_error);
}

TEST(NetKinds, ClassifyAndName) {
    struct Case {
        NetFacts facts;
        NetKind kind;
        const char* name;
    };
    // Type 1 appears with three different results, so the two flags have to be considered along
    // with the type number.
    const Case cases[] = {
        {{false, true, 1}, NetKind::ethernet, "Ethernet (eth0)"},
        {{true, true, 1}, NetKind::wifi, "Wi-Fi (eth0)"},
        {{false, false, 772}, NetKind::loopback, "Loopback Pseudo-Interface (eth0)"},
        {{false, false, 1}, NetKind::virtual_device, "Pseudo-Interface (eth0)"},
        {{false, true, 519}, NetKind::other, "Network adapter (eth0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify(c.facts), c.kind);
        EXPECT_EQ(display_name(c.kind, "eth0"), c.name);
    }
}

TEST(ContinuedCounter, NeverDecreases) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> raw;
        std::vector<std::uint64_t> total;
    };
    // A drop is read as a wrap only when the last value was near the 32-bit edge: from 0xFFFFFF00
    // to 0x100 is an advance of 0x200. Otherwise the counter restarted and the new value is added
    // whole: 5000 then 100 gives 5100, and the next 300 adds 200 to make 5300.
    const Case cases[] = {
        {"counts on", {500, 700, 700}, {500, 700, 700}},
        {"32-bit wrap", {0xFFFFFF00ULL, 0x100}, {0xFFFFFF00ULL, 0x100000100ULL}},
        {"driver reset", {5000, 100, 300}, {5000, 5100, 5300}},
        {"64-bit reset far from the 32-bit edge",
         {0x200000000ULL, 10},
         {0x200000000ULL, 0x20000000AULL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new counter for each row keeps one row's total from carrying into the next.
        ContinuedCounter counter;
        std::vector<std::uint64_t> seen;
        for (auto r : c.raw) {
            seen.push_back(counter.update(r));
        }
        EXPECT_EQ(seen, c.total);
    }
}

}  // namespace
}  // namespace vorlo::platform::linux_os

// The Windows counters: parsers fed with captured API rows, and the live
// reader against the running system.
#include <windows.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/host_addresses_windows.hpp"
#include "platform/windows/os_counters_windows.hpp"

namespace vorlo::platform::windows_os {
namespace {

// A buffer laid out like GetLogicalProcessorInformationEx's answer.
class ProcessorBuffer {
  public:
    // Each mask's place in the list becomes its group number, and each set bit stands for one
    // logical processor. The masks follow one another from GroupMask on, past the single element
    // that the struct declares.
    void core(std::vector<KAFFINITY> group_masks) {
        const std::size_t head = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor);
        const std::size_t masks = head + offsetof(PROCESSOR_RELATIONSHIP, GroupMask);
        // A record with one mask needs less room than the struct, whose union has larger members.
        // The larger of the two sizes keeps the whole struct inside the record when it is read
        // through that type.
        const std::size_t size = std::max(masks + group_masks.size() * sizeof(GROUP_AFFINITY),
                                          sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX));
        std::vector<std::byte> rec(size);
        put(rec, 0, RelationProcessorCore);
        put(rec, offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size), static_cast<DWORD>(size));
        put(rec, head + offsetof(PROCESSOR_RELATIONSHIP, GroupCount),
            static_cast<WORD>(group_masks.size()));
        for (std::size_t g = 0; g < group_masks.size(); ++g) {
            GROUP_AFFINITY a{};
            a.Mask = group_masks[g];
            a.Group = static_cast<WORD>(g);
            put(rec, masks + g * sizeof(GROUP_AFFINITY), a);
        }
        bytes_.insert(bytes_.end(), rec.begin(), rec.end());
    }
    // A record that says it is `size` bytes long (at least its head is there).
    void other(LOGICAL_PROCESSOR_RELATIONSHIP relation, DWORD size) {
        // The claimed size goes into the Size field unchanged, but the bytes never end before the
        // head does. With a claim of 0 the record still has the room that the two puts below write
        // to.
        std::vector<std::byte> rec(std::max<std::size_t>(
            size, offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor)));
        put(rec, 0, relation);
        put(rec, offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size), size);
        bytes_.insert(bytes_.end(), rec.begin(), rec.end());
    }
    void raw(std::vector<std::byte> tail) { bytes_.insert(bytes_.end(), tail.begin(), tail.end()); }
    std::span<const std::byte> span() const { return bytes_; }

  private:
    template <typename T>
    static void put(std::vector<std::byte>& rec, std::size_t at, const T& value) {
        // Copying bytes needs no alignment at the target. The type of the value sets how many
        // bytes are written, hence the casts to DWORD and WORD at the calls; the caller keeps the
        // offset plus that size within the record.
        std::memcpy(rec.data() + at, &value, sizeof value);
    }
    std::vector<std::byte> bytes_;
};

TEST(ProcessorCores, CountsCoreRecordsAndTheirProcessors) {
    ProcessorBuffer b;
    b.core({0b11});  // a core with two threads
    b.other(RelationCache, 48);
    b.core({0b1100});
    b.core({0b10000});   // one thread
    b.core({0b1, 0b1});  // a core seen in two groups (never on real systems, still counted)
    // Four core records give four physical cores, and their set bits add up to 2 + 2 + 1 + 2 = 7
    // logical ones. The cache record adds nothing, but its size must be stepped over to reach the
    // cores after it.
    const CoreCounts c = parse_processor_cores(b.span());
    EXPECT_EQ(c.physical, 4);
    EXPECT_EQ(c.logical, 7);

    EXPECT_EQ(parse_processor_cores({}).physical, 0);
}

TEST(ProcessorCores, ARecordThatRunsPastTheBufferEndsTheWalk) {
    ProcessorBuffer b;
    b.core({0b11});
    ProcessorBuffer bad;
    bad.other(RelationProcessorCore, 4000);  // says 4000 bytes; the buffer ends sooner
    // Forty bytes keep the head whole, so the walk can read the claim of 4000 and find that it
    // passes the end. The good record before it must still count.
    std::vector<std::byte> tail(bad.span().begin(), bad.span().begin() + 40);
    b.raw(tail);
    const CoreCounts c = parse_processor_cores(b.span());
    EXPECT_EQ(c.physical, 1);
    EXPECT_EQ(c.logical, 2);

    ProcessorBuffer zero;
    zero.other(RelationProcessorCore, 0);  // a size of 0 would never advance
    EXPECT_EQ(parse_processor_cores(zero.span()).physical, 0);
}

// The triples hold idle, kernel and user time. In the first case they grow by 600, 600 and 200:
// the total is kernel plus user, 800, of which 800 - 600 = 200 was busy, so 25 percent.
TEST(CpuLoad, BusyShareOfKernelAndUserTime) {
    // Kernel time includes idle time.
    EXPECT_EQ(cpu_busy_percent({100, 300, 100}, {700, 900, 300}), 25.0);
    EXPECT_EQ(cpu_busy_percent({0, 0, 0}, {500, 500, 500}), 50.0);
    // No time has passed, so the total is zero and there is no share to divide out.
    EXPECT_EQ(cpu_busy_percent({1, 2, 3}, {1, 2, 3}), std::nullopt);
    EXPECT_EQ(cpu_busy_percent({100, 300, 100}, {50, 900, 300}), std::nullopt);  // went back
    EXPECT_EQ(cpu_busy_percent({0, 0, 0}, {900, 500, 0}), 0.0);                  // never below 0
}

// Rows as GetIfTable2 gives them on a Windows 11 laptop (counters shortened).
std::vector<IfRow> laptop_rows() {
    // The filter row repeats the counters of the Ethernet adapter it sits on, so listing both
    // would show the same traffic twice. The last row has no alias, which makes its name fall back
    // to the description.
    return {
        {0x18000000000000, kIfTypeLoopback, false, false, "Loopback Pseudo-Interface 1",
         "Software Loopback Interface 1", 0, 0},
        {0x6008001000000, kIfTypeEthernet, false, false, "Local Area Connection* 9",
         "WAN Miniport (IP)", 0, 0},
        {0x6000001000000, kIfTypeEthernet, true, false, "Ethernet",
         "Intel(R) Ethernet Connection (7) I219-V", 1234567890, 98765432},
        {0x6000001000001, kIfTypeEthernet, true, true,
         "Ethernet-WFP Native MAC Layer LightWeight "
         "Filter-0000",
         "Intel(R) Ethernet Connection (7) I219-V-WFP Native MAC Layer", 1234567890, 98765432},
        {0x47000001000000, kIfTypeWifi, true, false, "Wi-Fi", "Intel(R) Wi-Fi 6 AX201 160MHz", 5000,
         600},
        {0x6000005000000, kIfTypeEthernet, false, false, "vEthernet (WSL)",
         "Hyper-V Virtual Ethernet Adapter", 77, 88},
        {0x83000001000000, 131, false, false, "Teredo Tunneling Pseudo-Interface",
         "Microsoft Teredo Tunneling Adapter", 0, 0},
        {0xF3000001000000, 243, true, false, "Cellular", "Qualcomm Snapdragon X55 5G", 10, 20},
        {0x6000007000000, kIfTypeEthernet, true, false, "", "Realtek USB GbE Family Controller", 1,
         2},
    };
}

TEST(InterfaceTable, NamesCarryTheKindAndFiltersAreLeftOut) {
    NetInterfaceTable table;
    const auto& t = table.update(laptop_rows());
    std::vector<std::string> names;
    for (const NetInterface& i : t) {
        names.push_back(i.name);
    }
    // Nine rows give eight names, in the order of the rows. Ethernet rows without the hardware
    // flag, such as the WSL adapter, become pseudo-interfaces, and a hardware type without a kind
    // of its own becomes a plain network adapter.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Loopback Pseudo-Interface (Loopback Pseudo-Interface 1)",
                         "Pseudo-Interface (Local Area Connection* 9)",
                         "Ethernet (Ethernet)",
                         "Wi-Fi (Wi-Fi)",
                         "Pseudo-Interface (vEthernet (WSL))",
                         "Pseudo-Interface (Teredo Tunneling Pseudo-Interface)",
                         "Network adapter (Cellular)",
                         "Ethernet (Realtek USB GbE Family Controller)",
                     }));
    EXPECT_EQ(t[2].rx_bytes, 1234567890u);
    EXPECT_EQ(t[2].tx_bytes, 98765432u);
    // Index 3 is the Wi-Fi adapter only because the filter row before it was dropped.
    EXPECT_EQ(t[3].rx_bytes, 5000u);
}

TEST(InterfaceTable, TotalsNeverDropAndFollowTheInterfaceNotItsPlace) {
    NetInterfaceTable table;
    std::vector<IfRow> rows = {
        {1, kIfTypeEthernet, true, false, "Ethernet", "", 1000, 100},
        {2, kIfTypeWifi, true, false, "Wi-Fi", "", 50, 5},
    };
    table.update(rows);
    // The adapter was disabled and enabled: its counters start again; the
    // Wi-Fi adapter now comes first.
    std::swap(rows[0], rows[1]);
    rows[0].in_octets = 80;
    // 300 is below the 1000 seen before, which means a restart: the old total is kept and the new
    // count added, 1000 + 300 = 1300. Sent bytes go the same way, 100 + 40 = 140. Wi-Fi only grew
    // from 50 to 80, so it stays at 80.
    rows[1].in_octets = 300;
    rows[1].out_octets = 40;
    const auto& t = table.update(rows);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].name, "Wi-Fi (Wi-Fi)");
    EXPECT_EQ(t[0].rx_bytes, 80u);
    EXPECT_EQ(t[1].name, "Ethernet (Ethernet)");
    EXPECT_EQ(t[1].rx_bytes, 1300u);
    EXPECT_EQ(t[1].tx_bytes, 140u);
    // This takes away the Ethernet row, which is last since the swap. An interface missing from
    // the new rows leaves the table too.
    rows.pop_back();
    EXPECT_EQ(table.update(rows).size(), 1u);
}

TEST(InterfaceTable, UnderWineTheHostTellsHardwareAndWirelessApart) {
    // Wine's rows: every interface but lo is Ethernet hardware, named as on Linux.
    const IfRow lo{1, kIfTypeLoopback, false, false, "lo", "lo", 0, 0};
    const IfRow eth{2, kIfTypeEthernet, true, false, "eth0", "eth0", 10, 1};
    const IfRow bridge{3, kIfTypeEthernet, true, false, "docker0", "docker0", 10, 1};
    const IfRow wlan{4, kIfTypeEthernet, true, false, "wlan0", "wlan0", 10, 1};
    const struct {
        IfRow row;
        HostNetFacts facts;
        const char* name;
    } cases[] = {
        {lo, {false, false}, "Loopback Pseudo-Interface (lo)"},
        {eth, {true, false}, "Ethernet (eth0)"},
        {bridge, {false, false}, "Pseudo-Interface (docker0)"},
        {wlan, {true, true}, "Wi-Fi (wlan0)"},
    };
    for (const auto& c : cases) {
        // The host's facts must go in before classify looks at the row, because the row itself
        // claims too much: docker0 says it is hardware, and wlan0 says it is Ethernet. The facts
        // are hardware first, then wireless; lo keeps its loopback kind although both are false.
        const IfRow r = with_host_facts(c.row, c.facts);
        EXPECT_EQ(display_name(classify(r), r), c.name);
    }
}

TEST(HostAddresses, ResolverFirstThenUpAdaptersEachOnce) {
    const std::vector<AdapterRow> rows = {
        {true, {"127.0.0.1"}},
        {false, {"10.0.0.5"}},
        {true, {"192.168.1.20", "192.168.1.21"}},
    };
    EXPECT_EQ(up_adapter_addresses(rows),
              (std::vector<std::string>{"127.0.0.1", "192.168.1.20", "192.168.1.21"}));
    EXPECT_EQ(merge_addresses({"192.168.1.20"}, up_adapter_addresses(rows)),
              (std::vector<std::string>{"192.168.1.20", "127.0.0.1", "192.168.1.21"}));
}

TEST(LiveCounters, TheRunningSystemAnswers) {
    auto os = make_os_counters();
    EXPECT_GE(os->logical_processors(), 1);
    EXPECT_GE(os->physical_cores(), 1);
    EXPECT_LE(os->physical_cores(), os->logical_processors());
    // Load is measured between two readings, so the first call has nothing to compare with and
    // must give exactly 0. The second may follow at once, so only its range can be checked.
    EXPECT_EQ(os->cpu_utilisation(), 0.0);
    const double load = os->cpu_utilisation();
    EXPECT_GE(load, 0.0);
    EXPECT_LE(load, 100.0);
    const MemoryInfo m = os->memory();
    EXPECT_GT(m.total, 0u);
    EXPECT_LE(m.available, m.total);
    const auto& interfaces = os->interfaces();
    ASSERT_FALSE(interfaces.empty());
    bool loopback = false;
    for (const NetInterface& i : interfaces) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The alias after the bracket differs between Windows and wine.
        loopback = loopback || i.name.rfind("Loopback Pseudo-Interface (", 0) == 0;
    }
    EXPECT_TRUE(loopback);
    EXPECT_FALSE(os->host_ipv4_addresses().empty());
}

}  // namespace
}  // namespace vorlo::platform::windows_os

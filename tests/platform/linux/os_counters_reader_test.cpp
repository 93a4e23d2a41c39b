/*
 * Runs the complete counter reader on a captured folder tree, on a changed copy of it and on the
 * live system. Tests that change files work in a TempRoot, so the captured tree stays as it is for
 * the others. Because the reader is made first and the files are rewritten afterwards, these tests
 * show that values are read anew while the earlier readings needed for differences are kept.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/cpu_topology.hpp"
#include "platform/os_counters.hpp"

namespace vorlo::platform {
namespace {

namespace fs = std::filesystem;

// The captured tree of a laptop: 4 cores with 8 threads, Ethernet, Wi-Fi,
// loopback and a container bridge.
std::string laptop_root() {
    return (fs::path(__FILE__).parent_path() / "../../data").string();
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;  // truncates in place: an open reader sees the new text
}

// A private copy of the laptop tree that lasts as long as the object. Declared before the reader
// in each test, it is removed only after the reader is gone.
class TempRoot {
  public:
    TempRoot() {
        std::string tmpl = (fs::temp_directory_path() / "vorlo-cnt-XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer, hence data() on a string
        // that is not const.
        path = ::mkdtemp(tmpl.data());
        // Symbolic links are copied as links and not followed, which keeps the layout of the
        // captured tree.
        fs::copy(laptop_root(), path,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ~TempRoot() { fs::remove_all(path); }
    fs::path path;
};

TEST(LinuxCounters, LaptopTree) {
    auto os = make_os_counters(laptop_root());
    EXPECT_EQ(os->physical_cores(), 4);
    EXPECT_EQ(os->logical_processors(), 8);

    const MemoryInfo mem = os->memory();
    // 16 GiB is the same as 16777216 kB, and 6656 MiB is 6815744 kB.
    EXPECT_EQ(mem.total, 16ULL << 30);
    EXPECT_EQ(mem.available, 6656ULL << 20);  // 6.5 GiB

    EXPECT_EQ(os->cpu_utilisation(), 0);  // the first reading has nothing before it

    const auto& nics = os->interfaces();
    // This stops the test when the count is wrong, before the entries are indexed.
    ASSERT_EQ(nics.size(), 4u);
    EXPECT_EQ(nics[0].name, "Loopback Pseudo-Interface (lo)");
    EXPECT_EQ(nics[1].name, "Ethernet (enp0s31f6)");
    EXPECT_EQ(nics[1].rx_bytes, 1234567890u);
    EXPECT_EQ(nics[1].tx_bytes, 98765432u);
    EXPECT_EQ(nics[2].name, "Wi-Fi (wlp2s0)");
    EXPECT_EQ(nics[2].rx_bytes, 298845u);
    EXPECT_EQ(nics[3].name, "Pseudo-Interface (docker0)");
}

TEST(LinuxCounters, FilesAreReadAgainEachTime) {
    TempRoot root;
    auto os = make_os_counters(root.path.string());
    // This call sets the baseline. Without it the reading after the rewrite would be the first one
    // and would give 0 again.
    EXPECT_EQ(os->cpu_utilisation(), 0);
    write(root.path / "proc/stat", "cpu  4805 356 584 3999 23 23 0 0 0 0\n");
    EXPECT_EQ(os->cpu_utilisation(), 25.0);  // 100 busy of 400 ticks
    EXPECT_EQ(os->cpu_utilisation(), 25.0);  // no tick since: the last value

    const std::string head = "Inter-|\n face |\n";
    write(root.path / "proc/net/dev",
          head + "wlp2s0: 4294967040 1 0 0 0 0 0 0 100 1 0 0 0 0 0 0\n");
    EXPECT_EQ(os->interfaces()[0].rx_bytes, 4294967040u);
    write(root.path / "proc/net/dev",
          head + "wlp2s0: 256 1 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");  // wrapped; tx reset
    // The receive counter went from 256 below 2^32 to 256, so it is continued past the edge to
    // 2^32 + 256. The send counter fell from 100 to 50, far from the edge, so it counts as
    // restarted: 100 + 50 = 150.
    EXPECT_EQ(os->interfaces()[0].rx_bytes, 4294967296u + 256);
    EXPECT_EQ(os->interfaces()[0].tx_bytes, 150u);
    EXPECT_EQ(os->interfaces()[0].name, "Wi-Fi (wlp2s0)");

    write(root.path / "proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 25 kB\n");
    EXPECT_EQ(os->memory().available, 25u * 1024);
}

TEST(LinuxCounters, MissingTopologyGivesNoPhysicalCount) {
    TempRoot root;
    // One missing core_id makes the physical count 0, meaning unknown, rather than a count that is
    // too low. The logical count does not need that file and stays at 8.
    fs::remove(root.path / "sys/devices/system/cpu/cpu5/topology/core_id");
    const auto counts = linux_os::read_core_counts(root.path.string());
    EXPECT_EQ(counts.physical, 0);
    EXPECT_EQ(counts.logical, 8);

    // Only online CPUs are asked: cpu0, cpu1 and cpu4 sit on cores 0, 1, 0.
    write(root.path / "sys/devices/system/cpu/online", "0-1,4\n");
    // cpu5 still has no core_id, but it is no longer online, so the gap does not matter and the
    // physical count is back.
    const auto online = linux_os::read_core_counts(root.path.string());
    EXPECT_EQ(online.logical, 3);
    EXPECT_EQ(online.physical, 2);
}

TEST(LinuxCounters, MissingFileFailsAtStart) {
    TempRoot root;
    fs::remove(root.path / "proc/stat");
    // The missing file is reported while the reader is being made, not at the first reading.
    EXPECT_THROW(make_os_counters(root.path.string()), std::system_error);
}

// The default root is the running machine, so only facts that hold on an ordinary system are
// checked, not exact values.
TEST(LinuxCounters, LiveSystemAnswers) {
    auto os = make_os_counters();
    EXPECT_GE(os->logical_processors(), 1);
    EXPECT_GT(os->memory().total, 0u);
    EXPECT_FALSE(os->interfaces().empty());  // at least loopback
    const auto addresses = os->host_ipv4_addresses();
    EXPECT_FALSE(addresses.empty());
}

}  // namespace
}  // namespace vorlo::platform

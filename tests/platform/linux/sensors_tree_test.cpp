// The Linux sensor tree over fixture procfs/sysfs folders: an Intel desktop
// with an NVIDIA card (the NVIDIA library faked), an AMD desktop with an AMD
// card, and a laptop with Intel graphics and two NVMe disks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/sensors_linux.hpp"
#include "tests/platform/linux/sensors_fixture.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using namespace sensors_fixture;

TEST(SensorTree, IntelDesktopWithNvidia) {
    // The last argument supplies the faked library, the only source of the NVIDIA node.
    Tree t(fixture("intel_nvidia"), kIntelUsage, true);
    t.update();
    EXPECT_EQ(t.nodes(),
              (std::vector<std::string>{"2:Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz",
                                        "4:NVIDIA GeForce RTX 3070", "7:Samsung SSD 860 EVO 500GB",
                                        "7:WDC WD20EZRZ-00Z5HB0"}));
    // Core k holds CPUs k and k+6: busy (3600 + 200k) of 20000 jiffies.
    EXPECT_EQ(
        sensors(t.node("Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz")),
        (std::vector<std::string>{"5:CPU Core #1=18",   "5:CPU Core #2=19",   "5:CPU Core #3=20",
                                  "5:CPU Core #4=21",   "5:CPU Core #5=22",   "5:CPU Core #6=23",
                                  "5:CPU Total=20.5",   "4:CPU Core #1=50",   "4:CPU Core #2=51",
                                  "4:CPU Core #3=52",   "4:CPU Core #4=53",   "4:CPU Core #5=54",
                                  "4:CPU Core #6=49.5", "4:CPU Package=55",   "3:CPU Core #1=4300",
                                  "3:CPU Core #2=4301", "3:CPU Core #3=4302", "3:CPU Core #4=4303",
                                  "3:CPU Core #5=4304", "3:CPU Core #6=4305"}));
    EXPECT_EQ(sensors(t.node("NVIDIA GeForce RTX 3070")),
              (std::vector<std::string>{
                  "4:GPU Core=63", "5:GPU Core=45", "5:GPU Memory Controller=20", "3:GPU Core=1905",
                  "3:GPU Memory=7000", "11:GPU Memory Total=8192", "11:GPU Memory Used=2048"}));
    // sda: / and /boot/efi (the bind mount of sda2 counts once): 40.5 of 101.
    const auto sda = sensors(t.node("Samsung SSD 860 EVO 500GB"));
    // The count is checked first because the next lines index into the list.
    ASSERT_EQ(sda.size(), 3u);
    // 40.5 / 101 is 40.0990 percent, which %g prints as 40.099. Counting the bind mount twice
    // would change both sums.
    EXPECT_EQ(sda[0], "5:Used Space=40.099");
    // After a single update there is no earlier reading to compare with, so the rates are 0.
    EXPECT_EQ(sda[1], "12:Read Rate=0");
    EXPECT_EQ(sda[2], "12:Write Rate=0");
    // 150 of 200 is 75 percent. The mount point in the usage table contains a plain space, so the
    // tree must ask with the unescaped path.
    EXPECT_EQ(sensors(t.node("WDC WD20EZRZ-00Z5HB0"))[0], "5:Used Space=75");
}

TEST(SensorTree, AmdDesktopWithAmdCard) {
    Tree t(fixture("amd_desktop"), kAmdUsage);
    t.update();
    EXPECT_EQ(t.nodes(),
              (std::vector<std::string>{"2:AMD Ryzen 9 5900X 12-Core Processor",
                                        "5:AMD Radeon RX 6700 XT", "7:Samsung SSD 980 PRO 1TB"}));
    const auto cpu = sensors(t.node("AMD Ryzen 9 5900X 12-Core Processor"));
    // 12 core loads, the total, 3 temperatures and 12 clocks make 28 sensors, which sets the
    // indexes below: loads from 0, temperatures from 13, clocks from 16.
    ASSERT_EQ(cpu.size(), 12u + 1 + 3 + 12);
    EXPECT_EQ(cpu[0], "5:CPU Core #1=30");
    EXPECT_EQ(cpu[12], "5:CPU Total=30");
    EXPECT_EQ(cpu[13], "4:Core (Tctl/Tdie)=65.5");
    EXPECT_EQ(cpu[14], "4:CCD 1 (Tdie)=60.25");
    EXPECT_EQ(cpu[15], "4:CCD 2 (Tdie)=58");
    EXPECT_EQ(cpu[16], "3:CPU Core #1=3700");
    EXPECT_EQ(cpu[27], "3:CPU Core #12=3810");
    EXPECT_EQ(sensors(t.node("AMD Radeon RX 6700 XT")),
              (std::vector<std::string>{"4:GPU Core=52", "4:GPU Hot Spot=60", "4:GPU Memory=64",
                                        "5:GPU Core=37", "3:GPU Core=2450", "3:GPU Memory=1000",
                                        "11:GPU Memory Total=12288", "11:GPU Memory Used=3072"}));
    // Both mounts are added up before dividing: (250 + 1) / (1000 + 1) is 25.0749 percent.
    EXPECT_EQ(sensors(t.node("Samsung SSD 980 PRO 1TB"))[0], "5:Used Space=25.0749");
}

TEST(SensorTree, LaptopWithIntelGraphicsAndTwoNvmeDisks) {
    Tree t(fixture("laptop_igpu"), kLaptopUsage);
    t.update();
    EXPECT_EQ(t.nodes(), (std::vector<std::string>{
                             "2:12th Gen Intel(R) Core(TM) i7-1255U", "6:Intel Iris Xe Graphics",
                             "7:SAMSUNG MZVL2512HCJQ-00B00", "7:WD_BLACK SN770 1TB"}));
    // Sparse core ids 0, 4, 8, 12 are cores 1 to 4; the offline cpu4 is no core.
    EXPECT_EQ(sensors(t.node("12th Gen Intel(R) Core(TM) i7-1255U")),
              (std::vector<std::string>{
                  "5:CPU Core #1=10", "5:CPU Core #2=10", "5:CPU Core #3=10", "5:CPU Core #4=10",
                  "5:CPU Total=10", "4:CPU Core #1=45", "4:CPU Core #2=47", "4:CPU Core #3=44",
                  "4:CPU Core #4=46", "4:CPU Package=48", "3:CPU Core #1=2500",
                  "3:CPU Core #2=2600", "3:CPU Core #3=2700", "3:CPU Core #4=2800"}));
    // No load, temperature or memory sensor is listed for this card, only its clock.
    EXPECT_EQ(sensors(t.node("Intel Iris Xe Graphics")),
              (std::vector<std::string>{"3:GPU Core=1100"}));
    // The encrypted root on nvme0n1p3 counts for nvme0n1.
    EXPECT_EQ(sensors(t.node("SAMSUNG MZVL2512HCJQ-00B00"))[0], "5:Used Space=20");
    EXPECT_EQ(sensors(t.node("WD_BLACK SN770 1TB"))[0], "5:Used Space=37.6");
}

// A writable copy of a fixture folder, removed when the object goes. Tests declare it before the
// Tree that reads from it, so the folder outlasts the tree.
struct CopiedRoot {
    explicit CopiedRoot(const std::string& from) {
        std::string tmpl = (fs::temp_directory_path() / "vorlo-sensors-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        fs::copy(from, path, fs::copy_options::recursive);
    }
    ~CopiedRoot() { fs::remove_all(path); }
    void write(const std::string& file, const std::string& text) const {
        // The stream closes within the statement, so the next update sees the whole text.
        std::ofstream(path / file) << text;
    }
    fs::path path;
};

TEST(SensorTree, RatesAndLoadsAreSinceTheLastUpdate) {
    CopiedRoot root(fixture("intel_nvidia"));
    Tree t(root.path.string(), kIntelUsage);
    // This first update is the baseline for all the differences below, so it must come before the
    // clock moves and the files change.
    t.update();
    // Two seconds later: sda read 2000 sectors and wrote 100; cpu0 was fully busy.
    t.clock.advance(2);
    root.write("proc/diskstats",
               "   8       0 sda 5100 10 402000 100 3010 20 200100 50 0 100 150 0 0 0 0 0 0\n"
               "   8      16 sdb 800 0 64000 10 100 0 8000 5 0 10 15 0 0 0 0 0 0\n");
    std::string stat = "cpu  99999 0 0 99999 0 0 0 0 0 0\n";
    for (int i = 0; i < 12; ++i) {
        // Each CPU moves on by 200 ticks. cpu0 gets them as user time and the others as idle time,
        // so for cpu3 the user time stays at 1300 while idle goes from 8200 to 8400.
        const int user = 1000 + 100 * i + (i == 0 ? 200 : 0);
        const int idle = 8500 - 100 * i + (i == 0 ? 0 : 200);
        stat += "cpu" + std::to_string(i) + " " + std::to_string(user) + " 0 500 " +
                std::to_string(idle) + " 0 0 0 0 0 0\n";
    }
    root.write("proc/stat", stat);
    t.update();
    const auto sda = sensors(t.node("Samsung SSD 860 EVO 500GB"));
    EXPECT_EQ(sda[1], "12:Read Rate=512000");  // 2000 * 512 / 2
    // 100 sectors of 512 bytes over 2 seconds are 25600 bytes per second.
    EXPECT_EQ(sda[2], "12:Write Rate=25600");
    // The line for sdb is unchanged since the first update, so its rate is 0 although time has
    // passed.
    EXPECT_EQ(sensors(t.node("WDC WD20EZRZ-00Z5HB0"))[1], "12:Read Rate=0");
    const auto cpu = sensors(t.node("Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz"));
    // Core 1 combines cpu0 and cpu6, so 200 busy ticks out of 400 make 50 percent.
    EXPECT_EQ(cpu[0], "5:CPU Core #1=50");  // cpu0 200 of 200 busy, cpu6 0 of 200
    EXPECT_EQ(cpu[1], "5:CPU Core #2=0");
}

TEST(SensorTree, UsedSpaceIsAskedForEveryFiveSeconds) {
    Tree t(fixture("intel_nvidia"), kIntelUsage);
    t.update();
    // One update may ask about several mount points, so the test looks at whether the count grows
    // and not at its exact value.
    const int asks = *t.usage_asks;
    ASSERT_GT(asks, 0);
    const std::string disk = "WDC WD20EZRZ-00Z5HB0";
    // The table is shared with the callback, so the new numbers are there at once but show up only
    // when the tree asks again.
    for (auto& [point, use] : *t.usage_table) {
        use.second = use.first / 2;  // every file system now half full
    }
    // The first three steps add up to 0.25, 4.75 and 5 s, and only the third asks again and turns
    // 75 into 50. The count then restarts: 4.75 s is too early and 5 s is due. The last step sets
    // the clock back by 3 s, which also leads to a new question.
    const struct {
        double advance;
        bool asked;
        const char* used;
    } steps[] = {{0.25, false, "5:Used Space=75"}, {4.5, false, "5:Used Space=75"},
                 {0.25, true, "5:Used Space=50"},  {4.75, false, "5:Used Space=50"},
                 {0.25, true, "5:Used Space=50"},  {-3, true, "5:Used Space=50"}};
    for (const auto& step : steps) {
        const int before = *t.usage_asks;
        t.clock.advance(step.advance);
        t.update();
        EXPECT_EQ(*t.usage_asks > before, step.asked) << step.advance;
        // Between questions the disk keeps showing the last known share.
        EXPECT_EQ(sensors(t.node(disk))[0], step.used) << step.advance;
    }
}

TEST(SensorTree, CoresWithoutCpufreqHaveNoClock) {
    CopiedRoot root(fixture("laptop_igpu"));
    fs::remove_all(root.path / "sys/devices/system/cpu/cpu1/cpufreq");
    Tree t(root.path.string() + "/", kLaptopUsage);  // a trailing slash is fine too
    t.update();
    const auto cpu = sensors(t.node("12th Gen Intel(R) Core(TM) i7-1255U"));
    // One clock fewer than the 14 sensors of the full laptop. The core's load and temperature
    // remain, so the clocks still start at index 10.
    ASSERT_EQ(cpu.size(), 13u);
    EXPECT_EQ(cpu[10], "3:CPU Core #1=2500");
    // The remaining clocks keep their core numbers: #3 follows #1 directly and is not renumbered
    // to #2.
    EXPECT_EQ(cpu[11], "3:CPU Core #3=2700");
}

TEST(SensorTree, WithoutNvidiaLibraryThereIsNoNvidiaNode) {
    Tree t(fixture("intel_nvidia"), kIntelUsage, false);
    // The processor and the two disks remain, and the first disk moves up to the place where the
    // card would be.
    EXPECT_EQ(t.nodes().size(), 3u);
    EXPECT_NE(t.nodes()[1].find("7:"), std::string::npos);
}

TEST(SensorTree, DisabledKindsAreLeftOut) {
    platform::SystemTreeOptions options;
    options.root = fixture("amd_desktop");
    auto computer = platform::make_system_computer(std::move(options));
    // Only the processor is switched on, so the card and the disk of this desktop must not appear.
    computer->IsCpuEnabled = true;
    computer->Open();
    ASSERT_EQ(computer->Hardware().size(), 1u);
    EXPECT_EQ(computer->Hardware()[0]->HardwareType(), 2);
}

TEST(SensorTree, RootWithoutProcfsFailsToLoad) {
    platform::SystemTreeOptions options;
    options.root = fixture("no-such-root");
    // The error comes from making the computer, before Open() is called.
    EXPECT_THROW(platform::make_system_computer(std::move(options)), platform::SensorError);
}

TEST(SensorTree, MissingNvidiaLibraryIsNoFailure) {
    // A null library is an ordinary result, and a tree made without a library simply has no NVIDIA
    // node.
    EXPECT_EQ(platform::load_nvidia_library(fixture("no-such-folder")), nullptr);
}

// ---- parsers ----

using namespace platform::linux_sensors;

TEST(SensorParsers, CpuTable) {
    CpuTimes all;
    std::vector<CpuTimes> per(2);
    // Text without an aggregate line gives false rather than an exception.
    EXPECT_FALSE(parse_cpu_table("intr 1 2\n", all, per));
    ASSERT_TRUE(parse_cpu_table(
        "cpu  10 1 5 80 4 0 0 0 3 0\ncpu0 10 1 5 80 4 0 0 0\ncpu7 1 1 1 1 1 1 1 1\nintr 1\n", all,
        per));
    // 10 + 1 + 5 + 80 + 4 = 100.
    EXPECT_EQ(all.total, 100u);  // guest time (3) is already in user
    EXPECT_EQ(all.busy, 16u);    // idle and iowait are not busy
    EXPECT_EQ(per[0].total, 100u);
    // The caller sets the size of the table and the parser does not enlarge it. Entry 1 stays at
    // zero because the text has no line for cpu1.
    EXPECT_EQ(per[1].total, 0u);  // cpu7 is beyond the table
}

TEST(SensorParsers, DiskSectors) {
    const std::string text =
        "   8       0 sda 1 2 300 4 5 6 700 8 0 0 0\n   8       1 sda1 1 2 3 4 5 6 7 8 0 0 0\n";
    const auto sda = parse_disk_sectors(text, "sda");
    ASSERT_TRUE(sda);
    // Sectors read are the third number after the name and sectors written the seventh.
    EXPECT_EQ(sda->read, 300u);
    EXPECT_EQ(sda->written, 700u);
    // The name must match in full: "sd" is only the start of sda, and the line for sda1 must not
    // stand in for sda.
    EXPECT_FALSE(parse_disk_sectors(text, "sd"));
    // A line that ends before the written sectors gives no result at all, not a partial one.
    EXPECT_FALSE(parse_disk_sectors("   8 0 sdb 1 2\n", "sdb"));
}

TEST(SensorParsers, GraphicsNames) {
    const std::string ids =
        "1.0.0\n73DF,\tC0,\tAMD Radeon RX 6750 XT\n73DF,\tC1,\tAMD Radeon RX 6700 XT\n";
    // Device and revision must both match to reach the second entry. The file's capital hex digits
    // match the number, and the tabs after the commas are not part of the name.
    EXPECT_EQ(parse_amdgpu_name(ids, 0x73df, 0xc1), "AMD Radeon RX 6700 XT");
    // With an unknown revision the first entry for the device is used.
    EXPECT_EQ(parse_amdgpu_name(ids, 0x73df, 0xff), "AMD Radeon RX 6750 XT");  // device only
    EXPECT_EQ(parse_amdgpu_name(ids, 0x1234, 0xc1), "");
    const std::string pci = "1002  AMD\n\t73df  Navi 22\n8086  Intel\n\t\t8086 73df  sub\n";
    EXPECT_EQ(parse_pci_name(pci, 0x1002, 0x73df), "Navi 22");
    // The device exists under vendor 1002 only. Under 8086 the same digits stand in a line with
    // two tabs, which describes a subsystem and must not be read as a device.
    EXPECT_EQ(parse_pci_name(pci, 0x8086, 0x73df), "");
}

TEST(SensorParsers, MountPointEscapes) {
    std::string out;
    // The escapes are three octal digits: 040 is 32, a space, and 011 is 9, a tab.
    unescape_mount_point("/mnt/my\\040disk\\011x", out);
    EXPECT_EQ(out, "/mnt/my disk\tx");
    // 9 is not an octal digit, so the backslash is kept as it is. The result also shows that the
    // output string is replaced, not added to.
    unescape_mount_point("/a\\9", out);
    EXPECT_EQ(out, "/a\\9");
}

}  // namespace
}  // namespace vorlo::testing

// One sweep over the Linux sensor tree of each fixture machine; every value
// worked out by hand from the fixture files and the sweep's rules.
#include <gtest/gtest.h>

#include "agent/measure/sweep.hpp"
#include "tests/platform/linux/sensors_fixture.hpp"

namespace vorlo::testing {
namespace {

using namespace sensors_fixture;

// Each block builds its own tree and snapshot, so no machine's values can reach the next. The slot
// tables have to be made before the sweep, with as many slots as the machine needs.
TEST(SweepLinuxTree, OneSweepOverEachFixture) {
    {
        Tree t(fixture("intel_nvidia"), kIntelUsage, true);
        agent::SensorSnapshot s;
        agent::make_slot_tables(s, 6);
        // 364.5 / 7 is 52.07, and the result carries no fraction.
        EXPECT_EQ(agent::fetch_temp(*t.computer, s), 52);  // 364.5 / 7
        EXPECT_EQ(s.backup_cputemp, 55);
        EXPECT_EQ(s.backup_cpuclock, 4302);
        // Six slots were made, so index 5 is the last one; this shows that the sweep fills the
        // table to its end.
        EXPECT_EQ(s.core_data[5].load, 23);
        EXPECT_EQ(s.gpuname, "RTX3070");
        // The number follows the card that was found: 1 for this NVIDIA card, 2 for the AMD card
        // below, and 0 on the laptop.
        EXPECT_EQ(s.cardtype, 1);
        EXPECT_EQ(s.backup_gputemp, 63);
        EXPECT_EQ(s.backup_gpuload, 45);
        EXPECT_EQ(s.backup_gpuclock, 1905);
        EXPECT_EQ(s.gpumem_free, 75);
        EXPECT_EQ(s.disk1name, "Samsung SSD 860 EVO 500GB");
        EXPECT_EQ(s.disk1free, 59);
        EXPECT_EQ(s.disk2name, "WDC WD20EZRZ-00Z5HB0");
        EXPECT_EQ(s.disk2free, 25);
    }
    {
        Tree t(fixture("amd_desktop"), kAmdUsage);
        agent::SensorSnapshot s;
        agent::make_slot_tables(s, 12);
        EXPECT_EQ(agent::fetch_temp(*t.computer, s), 65);
        EXPECT_EQ(s.core_data[0].temp, 65.5);
        EXPECT_EQ(s.backup_cputemp_amd, 0);
        EXPECT_EQ(s.backup_cpuclock, 3755);
        EXPECT_EQ(s.gpuname, "AMD RX6700XT");
        EXPECT_EQ(s.cardtype, 2);
        EXPECT_EQ(s.backup_gputemp, 52);
        EXPECT_EQ(s.backup_gpuclock, 2450);
        EXPECT_EQ(s.gpumem_free, 75);
        EXPECT_EQ(s.disk1free, 74);
    }
    {
        Tree t(fixture("laptop_igpu"), kLaptopUsage);
        agent::SensorSnapshot s;
        // Set in advance because the sweep leaves the name alone on this machine: after it, the
        // text is unchanged and `cardtype` is still 0.
        s.gpuname = "IntelHD/UHD";
        agent::make_slot_tables(s, 4);
        EXPECT_EQ(agent::fetch_temp(*t.computer, s), 46);  // 230 / 5
        EXPECT_EQ(s.backup_cputemp, 48);                   // 12th Gen: the package
        EXPECT_EQ(s.cardtype, 0);
        EXPECT_EQ(s.gpuname, "IntelHD/UHD");
        EXPECT_EQ(s.disk2name, "WD_BLACK SN770 1TB");
        EXPECT_EQ(s.disk2free, 62);
    }
}

}  // namespace
}  // namespace vorlo::testing

// The sweep's rules over trees built here; every expected value is worked
// out by hand from the rules.
#include <gtest/gtest.h>

#include "sweep_fixture.hpp"

namespace vorlo::testing::sweep {
namespace {

using agent::SensorSnapshot;

// ---- storage ----

TEST(SweepDisks, NoStorageNodeLeavesBothDisksEmpty) {
    auto snap = started();
    // The snapshot starts with leftovers of an earlier sweep in both disk slots, because on a
    // fresh one the checks below could not tell clearing from not writing.
    snap.disk1name = "old";
    snap.disk1read = 7;
    snap.disk2free = 9;
    const auto out = sweep_tree({node(kCpu, "CPU", {})}, snap);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(snap.hddcount, 0);
    EXPECT_EQ(snap.disk1name, "");
    EXPECT_EQ(snap.disk2name, "");
    EXPECT_EQ(snap.disk1read, 0);
    EXPECT_EQ(snap.disk1readunit, 0);
    EXPECT_EQ(snap.disk2free, 0);
    EXPECT_EQ(snap.disk1write, 0);
}

TEST(SweepDisks, OffsetsPickTheNodesByPosition) {
    // Disk B's numbers show the conversions: 37.6 percent used leaves 62.4 free, stored as 62;
    // 2000 read becomes 2 with unit 1, and 3,000,000 written becomes 3 with unit 2.
    const ReplayTree tree = {disk("Disk A", 500, 10), disk("Disk B", 2000, 37.6, 3'000'000)};
    struct Case {
        int d1, d2;
        const char* name1;
        const char* name2;
        std::int64_t free1, free2;
    };
    // The offsets count storage nodes from 0. An offset past the end empties its own slot without
    // failing the sweep or touching the other slot, and hddcount stays 2 because it counts nodes,
    // not filled slots.
    for (const Case& c : {Case{0, 1, "Disk A", "Disk B", 90, 62},
                          Case{5, 1, "", "Disk B", 0, 62},  // disk 1 beyond the last node
                          Case{1, 1, "Disk B", "Disk B", 62, 62}}) {
        auto snap = started();
        ASSERT_FALSE(sweep_tree(tree, snap, c.d1, c.d2).failed);
        SCOPED_TRACE(std::to_string(c.d1) + "," + std::to_string(c.d2));
        EXPECT_EQ(snap.hddcount, 2);
        EXPECT_EQ(snap.disk1name, c.name1);
        EXPECT_EQ(snap.disk2name, c.name2);
        EXPECT_EQ(snap.disk1free, c.free1);
        EXPECT_EQ(snap.disk2free, c.free2);
    }
    // Equal offsets: the same node's rates in both.
    auto snap = started();
    sweep_tree(tree, snap, 1, 1);
    EXPECT_EQ(snap.disk1read, 2);
    EXPECT_EQ(snap.disk1readunit, 1);
    EXPECT_EQ(snap.disk2read, 2);
    EXPECT_EQ(snap.disk2write, 3);
    EXPECT_EQ(snap.disk2writeunit, 2);
}

TEST(SweepDisks, RateScaling) {
    // The unit says how many times the rate was scaled down by 1000, and the value is cut, not
    // rounded. 999'999 gives 999 with unit 1, which a divisor of 1024 would turn into 976;
    // 1'536'000 gives 1.536, so 1 with unit 2.
    struct Case {
        std::optional<double> rate;
        std::int64_t value;
        int unit;
    };
    for (const Case& c :
         {Case{999.9, 999, 0}, Case{1000, 1, 1}, Case{999'999, 999, 1}, Case{1'536'000, 1, 2},
          Case{2'500'000'000.0, 2, 3}, Case{std::nullopt, 0, 0}, Case{0, 0, 0}}) {
        auto snap = started();
        // The same rate goes in as read and as write, so one table checks both paths. The used
        // space of 50 is there because a missing one would write lines and break the check for
        // silence.
        const auto out = sweep_tree({disk("D", c.rate, 50, c.rate)}, snap);
        SCOPED_TRACE(c.rate ? std::to_string(*c.rate) : "none");
        ASSERT_FALSE(out.failed);
        EXPECT_TRUE(out.lines.empty());  // absent rates are silent
        EXPECT_EQ(snap.disk1name, "D");
        EXPECT_EQ(snap.disk1read, c.value);
        EXPECT_EQ(snap.disk1readunit, c.unit);
        EXPECT_EQ(snap.disk1write, c.value);
        EXPECT_EQ(snap.disk1writeunit, c.unit);
    }
}

TEST(SweepDisks, UsedSpaceWithoutReadingFailsOnlyThatSensor) {
    auto snap = started();
    const auto out = sweep_tree({disk("D", 5000, std::nullopt)}, snap);
    ASSERT_FALSE(out.failed);
    // One failed sensor writes a pair of lines, so a size of 2 means that nothing else failed. It
    // is an ASSERT because the next checks index both lines.
    ASSERT_EQ(out.lines.size(), 2u);
    // Only the start of each line is compared, which leaves the rest of the message free to
    // change.
    EXPECT_TRUE(out.lines[0].starts_with("error! ")) << out.lines[0];
    EXPECT_TRUE(out.lines[1].starts_with("Process Exception in line ")) << out.lines[1];
    EXPECT_EQ(snap.disk1name, "D");  // set before the failure
    EXPECT_EQ(snap.disk1free, 0);
    EXPECT_EQ(snap.disk1read, 5);  // the next sensors still count
}

// ---- CPU ----

ReplayNode twelve_core_cpu() {
    // Each reading is computed from its core number, so a value that lands in the wrong slot is
    // noticed: loads run from 5 to 60, temperatures from 41 to 52 and clocks from 1100 to 2200.
    std::vector<ReplaySensor> s;
    for (int i = 1; i <= 12; ++i) {
        s.push_back(sensor(kLoad, "CPU Core #" + std::to_string(i), i * 5));
    }
    s.push_back(sensor(kLoad, "CPU Total", 33));
    for (int i = 1; i <= 12; ++i) {
        s.push_back(sensor(kTemp, "CPU Core #" + std::to_string(i), 40 + i));
    }
    s.push_back(sensor(kTemp, "CPU Package", 60));
    s.push_back(sensor(kTemp, "Core Max", 99));  // neither a slot nor the average
    for (int i = 1; i <= 12; ++i) {
        s.push_back(sensor(kClock, "CPU Core #" + std::to_string(i), 1000 + 100 * i));
    }
    // Unlike "Core Max" among the temperatures, this extra clock does enter its average: the
    // twelve cores alone would give 19800 / 12 = 1650.
    s.push_back(sensor(kClock, "Bus Speed", 100));
    return node(kCpu, "Intel Core i7-8700K", s);
}

TEST(SweepCpu, TwelveCoresFillEightSlotsAndAllCount) {
    auto snap = started(12);
    // Twelve cores still give eight slots. The loop below indexes up to 7, so a smaller vector has
    // to stop the test here.
    ASSERT_EQ(snap.core_data.size(), 8u);
    const auto out = sweep_tree({twelve_core_cpu()}, snap);
    ASSERT_FALSE(out.failed);
    // Slot k holds core k + 1: slot 0 gets load 5, clock 1100 and temperature 41, slot 7 gets 40,
    // 1800 and 48. Cores 9 to 12 have no slot and show only in the averages.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(snap.core_data[k].load, (k + 1) * 5);
        EXPECT_EQ(snap.core_data[k].freq, 1000 + 100 * (k + 1));
        EXPECT_EQ(snap.core_data[k].temp, 41 + k);
    }
    // Clocks: (12000 + 100 * 78 + 100) / 13 = 1530.7
    EXPECT_EQ(snap.backup_cpuclock, 1530);
    // Temperatures: (41 + ... + 52 + 60) / 13 = 618 / 13 = 47.5
    EXPECT_EQ(out.result, 47);
    // The highest reading that counts is the package's 60. If "Core Max" counted, this would be 99
    // and the average 717 / 14, so 51.
    EXPECT_EQ(snap.backup_cputemp, 60);
    EXPECT_EQ(snap.backup_cputemp_amd, 60);
    EXPECT_EQ(snap.cpuname, "Intel Core i7-8700K");
}

TEST(SweepCpu, ClockWithoutReadingIsAbsentAndCountsAsZero) {
    auto snap = started(2);
    sweep_tree(
        {node(kCpu, "C", {sensor(kClock, "CPU Core #1", 3000), sensor(kClock, "CPU Core #2", {})})},
        snap);
    EXPECT_EQ(snap.core_data[0].freq, 3000);
    // The two uses of a missing clock differ: the slot stays without a value, while the average
    // takes it as 0 and still divides by both sensors, (3000 + 0) / 2 = 1500.
    EXPECT_FALSE(snap.core_data[1].freq.has_value());
    EXPECT_EQ(snap.backup_cpuclock, 1500);
}

TEST(SweepCpu, CoreLoadWithoutReadingDoesNotAdvanceTheCounter) {
    auto snap = started(2);
    const auto out = sweep_tree(
        {node(kCpu, "C", {sensor(kLoad, "CPU Core #1", {}), sensor(kLoad, "CPU Core #2", 30)})},
        snap);
    ASSERT_FALSE(out.failed);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_TRUE(out.lines[0].starts_with("error! "));
    // Load slots fill in the order of successful readings, not by the number in the sensor's name.
    // Core #1 fails before the counter moves, so Core #2's 30 lands in slot 0 and slot 1 keeps its
    // 0.
    EXPECT_EQ(snap.core_data[0].load, 30);
    EXPECT_EQ(snap.core_data[1].load, 0);
}

TEST(SweepCpu, TemperatureResult) {
    struct Case {
        const char* what;
        std::vector<ReplaySensor> sensors;
        double result;
    };
    // The result is the average cut to a whole number, or the highest reading when that gives 0.
    // In the second case 1.4 / 2 = 0.7 is cut to 0, so 0.9 is returned uncut. In the third only
    // 51.9 counts; dividing by all three sensors would give 17. A lone CCD reading of 80 leaves 0,
    // so it enters neither the average nor the highest.
    const std::vector<Case> cases = {
        {"no temperature sensor", {sensor(kLoad, "CPU Total", 50)}, 0},
        {"average below 1, highest above 0",
         {sensor(kTemp, "CPU Core #1", 0.5), sensor(kTemp, "CPU Core #2", 0.9)},
         0.9},
        {"zero and absent readings do not count",
         {sensor(kTemp, "CPU Core #1", 0), sensor(kTemp, "CPU Core #2", {}),
          sensor(kTemp, "CPU Core #3", 51.9)},
         51},
        {"CCD readings stay out", {sensor(kTemp, "CCD 1 (Tdie)", 80)}, 0},
    };
    for (const Case& c : cases) {
        auto snap = started();
        const auto out = sweep_tree({node(kCpu, "C", c.sensors)}, snap);
        EXPECT_FALSE(out.failed) << c.what;
        EXPECT_DOUBLE_EQ(out.result, c.result) << c.what;
    }
}

TEST(SweepCpu, SubNodeTemperaturesCountForTheCpu) {
    auto snap = started();
    const auto out = sweep_tree(
        {node(kCpu, "C", {sensor(kTemp, "CPU Package", 40)},
              {node(kCpu, "sub", {sensor(kTemp, "Anything", 70), sensor(kLoad, "X", 90)})})},
        snap);
    // The sub-node's temperature counts whatever its name is: (40 + 70) / 2 = 55, and 70 becomes
    // the highest.
    EXPECT_EQ(out.result, 55);
    EXPECT_EQ(snap.backup_cputemp, 70);
}

TEST(SweepCpu, RecentIntelTakesThePackageReading) {
    // The package reading comes last and is the lowest, so the tests below can tell replacing the
    // highest value from merely comparing with it.
    const std::vector<ReplaySensor> sensors = {sensor(kTemp, "CPU Core #1", 70),
                                               sensor(kTemp, "CPU Core #2", 65),
                                               sensor(kTemp, "CPU Package", 55.7)};
    for (const char* gen : {"11th Gen", "12th Gen", "13th Gen", "14th Gen"}) {
        auto snap = started();
        const auto out =
            sweep_tree({node(kCpu, std::string(gen) + " Intel(R) Core(TM) i7", sensors)}, snap);
        // For these generations the package reading overwrites the 70 already found, cut from 55.7
        // to 55. The average is not affected and still uses all three readings uncut.
        EXPECT_EQ(snap.backup_cputemp, 55) << gen;
        EXPECT_EQ(snap.backup_cputemp_amd, 55) << gen;
        EXPECT_EQ(out.result, 63) << gen;  // (70 + 65 + 55.7) / 3
    }
    auto older = started();
    sweep_tree({node(kCpu, "Intel(R) Core(TM) i7-10700", sensors)}, older);
    // Without one of those generation names the package reading only competes, and 55.7 loses to
    // 70.
    EXPECT_EQ(older.backup_cputemp, 70);
    // A later core reading raises it again.
    auto raised = started();
    // The order of sensors matters here: the new core is appended after the package, so its 80.5
    // is compared with the 55 just stored. It is kept uncut, unlike the package value.
    auto more = sensors;
    more.push_back(sensor(kTemp, "CPU Core #3", 80.5));
    sweep_tree({node(kCpu, "12th Gen Intel(R) Core(TM) i5", more)}, raised);
    EXPECT_EQ(raised.backup_cputemp, 80.5);
}

// ---- GPU ----

TEST(SweepGpu, TwoGpusKeepTheHighestClock) {
    auto snap = started();
    sweep_tree({node(kNvidia, "NVIDIA GeForce RTX 3080", {sensor(kClock, "GPU Core", 1800)}),
                node(kAti, "AMD Radeon RX 6700 XT", {sensor(kClock, "GPU Core", 1500)})},
               snap);
    EXPECT_EQ(snap.gpu_data[0].freq, 1800);
    // The second card's 1500 does not beat the 1800 found before it, so its slot keeps a clock of
    // 0 although the card was read.
    EXPECT_EQ(snap.gpu_data[1].freq, 0);
    EXPECT_EQ(snap.backup_gpuclock, 1800);
    // The single name and card type come from the last GPU node, while each slot keeps those of
    // its own card: type 1 for the kNvidia node, 2 for the kAti node.
    EXPECT_EQ(snap.gpuname, "AMD RX6700XT");
    EXPECT_EQ(snap.cardtype, 2);
    EXPECT_EQ(snap.gpu_data[0].type, 1);
    EXPECT_EQ(snap.gpu_data[0].name, "RTX3080");
    EXPECT_EQ(snap.gpu_data[1].type, 2);
    EXPECT_EQ(snap.total_gpu, 2);
}

TEST(SweepGpu, NineGpusShareTheLastSlot) {
    ReplayTree tree;
    for (int i = 1; i <= 9; ++i) {
        std::vector<ReplaySensor> s = {sensor(kLoad, "GPU Core", 10 * i)};
        // The ninth card gets no temperature, so that a value left behind by the eighth in the
        // shared slot can be seen.
        if (i != 9) {
            s.push_back(sensor(kTemp, "GPU Core", 30 + i));
        }
        tree.push_back(node(kNvidia, "Card " + std::to_string(i), s));
    }
    auto snap = started();
    sweep_tree(tree, snap);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(snap.gpu_data[k].load, 10 * (k + 1));
        EXPECT_EQ(snap.gpu_data[k].temp, 31 + k);
    }
    // Slot 7 is written twice. The ninth card replaces the eighth's name and its load of 80, but
    // has nothing to replace the temperature 30 + 8 = 38 with.
    EXPECT_EQ(snap.gpu_data[7].name, "Card9");
    EXPECT_EQ(snap.gpu_data[7].load, 90);
    EXPECT_EQ(snap.gpu_data[7].temp, 38);  // the ninth has none; the eighth's stays
    EXPECT_EQ(snap.total_gpu, 7);
    // These two are maxima over all nine cards, so they can come from different ones: the load
    // from the ninth, the temperature from the eighth.
    EXPECT_EQ(snap.backup_gpuload, 90);
    EXPECT_EQ(snap.backup_gputemp, 38);
}

TEST(SweepGpu, OnlyAnIntegratedGpuWritesNoSlot) {
    auto snap = started();
    sweep_tree({node(kIgpu, "Intel UHD Graphics 630",
                     {sensor(kLoad, "GPU Core", 50), sensor(kTemp, "GPU Core", 60)})},
               snap);
    EXPECT_EQ(snap.cardtype, 0);
    // The name is the one thing an integrated GPU sets, in a shortened form. Its load of 50 and
    // temperature of 60 reach neither a slot nor the overall values.
    EXPECT_EQ(snap.gpuname, "IntelHD/UHD");
    EXPECT_EQ(snap.total_gpu, 0);
    EXPECT_EQ(snap.backup_gpuload, 0);
    EXPECT_EQ(snap.gpu_data[0].name, "");
    EXPECT_EQ(snap.gpu_data[0].load, 0);
}

TEST(SweepGpu, TemperatureSkipsMemoryAndHotSpot) {
    auto snap = started();
    // The two readings to skip are hotter and come first, so taking either the first or the
    // highest temperature would fail the test.
    sweep_tree({node(kAti, "AMD Radeon RX 7900 XTX",
                     {sensor(kTemp, "GPU Hot Spot", 95), sensor(kTemp, "GPU Memory", 90),
                      sensor(kTemp, "GPU Core", 61.8)})},
               snap);
    // The slot holds the reading cut to 61, while the overall value keeps its fraction.
    EXPECT_EQ(snap.gpu_data[0].temp, 61);
    EXPECT_DOUBLE_EQ(snap.backup_gputemp, 61.8);
}

TEST(SweepGpu, IdleGpuKeepsItsLastLoad) {
    // Each inner list is the tree of one sweep, replayed in order. All three sweeps write into the
    // same snapshot, since the test is about what survives from one to the next.
    agent::ReplayComputer computer({
        {node(kNvidia, "G", {sensor(kLoad, "GPU Core", 40)})},
        {node(kNvidia, "G", {sensor(kLoad, "GPU Core", 0)})},
        {node(kNvidia, "G", {sensor(kLoad, "GPU Core", 0)}),
         node(kNvidia, "H", {sensor(kLoad, "GPU Core", 25)})},
    });
    computer.Open();
    auto snap = started();
    sweep_into(computer, snap);
    EXPECT_EQ(snap.backup_gpuload, 40);
    sweep_into(computer, snap);
    // A load of 0 does not overwrite the slot, so it still shows 40. The overall load starts again
    // from 0 on each sweep and therefore drops.
    EXPECT_EQ(snap.gpu_data[0].load, 40);
    EXPECT_EQ(snap.backup_gpuload, 0);
    sweep_into(computer, snap);
    EXPECT_EQ(snap.backup_gpuload, 25);
}

TEST(SweepGpu, FreeMemoryShare) {
    struct Case {
        const char* what;
        std::vector<ReplaySensor> sensors;
        double free;
    };
    // The share is 100 * (total - used) / total: 6144 / 8192 gives 75. Inputs are cut first, so
    // the third case is 7000 / 8000 = 87.5 exactly, where uncut values would give about 87.49. A
    // missing or zero total gives 100, which also avoids dividing by zero.
    const std::vector<Case> cases = {
        {"no memory sensor", {}, 100},
        {"total and used",
         {sensor(kSmallData, "GPU Memory Total", 8192),
          sensor(kSmallData, "GPU Memory Used", 2048)},
         75},
        {"readings are truncated",
         {sensor(kSmallData, "GPU Memory Total", 8000.9),
          sensor(kSmallData, "GPU Memory Used", 1000.9)},
         87.5},
        {"used without total", {sensor(kSmallData, "GPU Memory Used", 2048)}, 100},
        {"total of 0",
         {sensor(kSmallData, "GPU Memory Total", 0), sensor(kSmallData, "GPU Memory Used", 10)},
         100},
    };
    for (const Case& c : cases) {
        auto snap = started();
        const auto out = sweep_tree({node(kNvidia, "G", c.sensors)}, snap);
        EXPECT_FALSE(out.failed) << c.what;
        EXPECT_DOUBLE_EQ(snap.gpumem_free, c.free) << c.what;
    }
}

TEST(SweepGpu, SlotNames) {
    // The vendor and family words and the spaces go, "AMD " stays as a prefix, and the rest is cut
    // at 15 characters, which is why "Laptop GPU" loses its last letter.
    struct Case {
        const char* node;
        const char* slot;
    };
    // The last literals are split after \x9c because a hex escape takes every hex digit that
    // follows, and would swallow the "be" of the next word. The two bytes count as one character,
    // so that result has 15 characters in 16 bytes.
    for (const Case& c : {Case{"AMD Radeon RX 6700 XT", "AMD RX6700XT"},
                          Case{"NVIDIA GeForce RTX 4070 Laptop GPU", "RTX4070LaptopGP"},
                          Case{"AMD Radeon(TM) Graphics", "AMD "},
                          Case{"NVIDIA GeForce GTX 1660 SUPER", "GTX1660SUPER"},
                          Case{"NVIDIA RTX A2000", "RTXA2000"},
                          // characters, not bytes, are counted
                          Case{"NVIDIA GeForce RTX 4070 Ti \xc3\x9c"
                               "bertakt",
                               "RTX4070Ti\xc3\x9c"
                               "berta"}}) {
        EXPECT_EQ(agent::gpu_slot_name(c.node), c.slot) << c.node;
    }
}

// ---- failures ----

TEST(SweepFailures, NumbersBeyondTheTables) {
    {  // a category beyond the table ends the sweep
        auto snap = started();
        const auto out = sweep_tree({disk("D", 1, 1), node(16, "odd", {})}, snap);
        EXPECT_TRUE(out.failed);
        // The disk was handled before the odd node, and its count is kept when the sweep fails.
        EXPECT_EQ(snap.hddcount, 1);
    }
    {  // empty category names are simply no kind the rules know
        auto snap = started();
        EXPECT_FALSE(sweep_tree({node(15, "odd", {sensor(kTemp, "CPU Core", 50)})}, snap).failed);
    }
    {  // a sensor type beyond the table fails the first rule that needs it
        auto snap = started(2);
        const auto out = sweep_tree(
            {node(kCpu, "C", {sensor(19, "CPU Core #1", 10), sensor(kLoad, "CPU Core #2", 20)})},
            snap);
        ASSERT_FALSE(out.failed);
        ASSERT_EQ(out.lines.size(), 2u);
        EXPECT_TRUE(out.lines[0].starts_with("error! "));
        EXPECT_TRUE(out.lines[1].starts_with("Process Exception in line "));
        // The failed sensor did not use up a slot, so the second core's load goes into slot 0.
        EXPECT_EQ(snap.core_data[0].load, 20);
    }
    {  // ... and rules that do not need it still apply
        auto snap = started();
        const auto out = sweep_tree({node(kSsd, "D", {sensor(40, "Read Rate", 2000)})}, snap);
        // Type 40 is beyond the table too, but the read rate is found without looking the type up,
        // so no line is written.
        EXPECT_TRUE(out.lines.empty());
        EXPECT_EQ(snap.disk1read, 2);
    }
    {  // a sub-node sensor type beyond the table ends the sweep
        auto snap = started();
        const auto out =
            sweep_tree({node(kCpu, "C", {}, {node(kCpu, "s", {sensor(19, "x", 1)})})}, snap);
        // The same type 19 on the node itself cost only that sensor; on a sub-node it ends the
        // whole sweep.
        EXPECT_TRUE(out.failed);
    }
}

TEST(SweepFailures, FailedUpdateEndsTheSweepAndKeepsWhatWasGathered) {
    ReplayNode ssd = disk("D", 1, 1);
    // The failing node sits in the middle: the CPU before it must be kept, and the GPU after it
    // must not be reached.
    ssd.update_fails = true;
    auto snap = started();
    // 42 is a marker. A finished sweep without memory sensors would write 100, so an unchanged 42
    // shows that this final step did not run.
    snap.gpumem_free = 42;
    const auto out =
        sweep_tree({node(kCpu, "My CPU",
                         {sensor(kClock, "CPU Core #1", 3000), sensor(kTemp, "CPU Package", 50)}),
                    ssd, node(kNvidia, "G", {sensor(kTemp, "GPU Core", 70)})},
                   snap);
    EXPECT_TRUE(out.failed);
    // A failure that ends the sweep is told by the flag alone; the error lines belong to single
    // sensors that were skipped.
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(snap.cpuname, "My CPU");
    EXPECT_EQ(snap.core_data[0].freq, 3000);
    EXPECT_EQ(snap.backup_cputemp, 50);
    EXPECT_EQ(snap.backup_cpuclock, 0);  // set only after the last node
    EXPECT_EQ(snap.gpumem_free, 42);
    // The update fails before the disk is counted.
    EXPECT_EQ(snap.hddcount, 0);
    EXPECT_EQ(snap.cardtype, 0);
}

TEST(SweepFailures, MemorySensorWithoutReadingEndsTheSweep) {
    auto snap = started();
    snap.gpumem_free = 42;
    const auto out =
        sweep_tree({node(kNvidia, "G", {sensor(kSmallData, "GPU Memory Total", {})})}, snap);
    // A load without a reading is skipped with two lines, but a memory reading that is missing
    // ends the sweep, and the free share keeps its old value.
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(snap.gpumem_free, 42);
}

TEST(SweepState, ResetFieldsAndKeptFields) {
    // The second tree has no CPU and no GPU, so whatever the snapshot still says about them after
    // the second sweep was carried over from the first.
    agent::ReplayComputer computer({
        {node(kCpu, "AMD Ryzen 7 5800X",
              {sensor(kTemp, "Core (Tctl/Tdie)", 61), sensor(kTemp, "CPU Package", 58.5),
               sensor(kLoad, "CPU Core #1", 12), sensor(kClock, "CPU Core #1", 4000)}),
         node(kNvidia, "NVIDIA GeForce RTX 3060",
              {sensor(kTemp, "GPU Core", 70), sensor(kLoad, "GPU Core", 30),
               sensor(kClock, "GPU Core", 1700)}),
         disk("Samsung SSD", 1000, 40)},
        {disk("Other", 10, 50)},
    });
    computer.Open();
    auto snap = started();
    sweep_into(computer, snap);
    EXPECT_EQ(snap.backup_gputemp, 70);
    // This value follows the package reading, 58.5 cut to 58, and not the higher 61 of the other
    // temperature sensor.
    EXPECT_EQ(snap.backup_cputemp_amd, 58);
    const auto second = sweep_into(computer, snap);
    ASSERT_FALSE(second.failed);
    // No temperature was read in this sweep, so the result is 0 even though the core slots still
    // hold old ones.
    EXPECT_EQ(second.result, 0);
    // kept
    EXPECT_EQ(snap.cpuname, "AMD Ryzen 7 5800X");
    EXPECT_EQ(snap.cardtype, 1);
    EXPECT_EQ(snap.gpuname, "RTX3060");
    EXPECT_EQ(snap.backup_cputemp_amd, 58);
    EXPECT_EQ(snap.core_data[0].load, 12);
    EXPECT_EQ(snap.core_data[0].temp, 61);
    EXPECT_EQ(snap.gpu_data[0].temp, 70);
    // reset
    EXPECT_EQ(snap.backup_gputemp, 0);
    EXPECT_EQ(snap.backup_gpuload, 0);
    EXPECT_EQ(snap.backup_gpuclock, 0);
    EXPECT_EQ(snap.backup_cputemp, 0);
    EXPECT_EQ(snap.backup_cpuclock, 0);
    EXPECT_EQ(snap.total_gpu, 0);
    EXPECT_EQ(snap.hddcount, 1);
    EXPECT_EQ(snap.disk1name, "Other");
    EXPECT_EQ(snap.disk2name, "");
    // This is worked out anew and not carried over: without a memory sensor the share is 100.
    EXPECT_EQ(snap.gpumem_free, 100);
}

}  // namespace
}  // namespace vorlo::testing::sweep

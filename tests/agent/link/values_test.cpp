/*
 * Checks how the raw readings of one cycle become the values that go into the frames. The
 * fixture's prepare() runs prepare_values on shared records, so results of one call are the
 * starting point of the next. The call takes over sweep and GPU readings, then reads CPU load and
 * time and builds the older frame, and from firmware 1.2 finally adjusts values for the full
 * frame. Tests pick a firmware just below or at a threshold to switch a step off or on. Clamping
 * and the frame rate are separate functions, tested at the end.
 */
#include "agent/link/values.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/link/frames.hpp"
#include "common/console.hpp"
#include "platform/clock.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/time_zone.hpp"

namespace vorlo::agent {
namespace {

constexpr double kMonday1405Utc = 1741010730.0;  // 2025-03-03 14:05:30 UTC, a Monday

class ValuesTest : public ::testing::Test {
  protected:
    void prepare(std::optional<double> sweep_temp, double hwver) {
        PrepareInputs in;
        in.sweep_temp = sweep_temp;
        in.hwver = hwver;
        in.clock = &clock;
        // Goes through the member instead of copying it, so a test can replace cpu_load between
        // two calls.
        in.read_cpu_load = [this] { return cpu_load(); };
        prepare_values(values, snap, sample, display, config, in);
    }
    std::function<double()> cpu_load = [] { return 23.9; };

    testing::FakeClock clock{kMonday1405Utc};
    CycleValues values;
    SensorSnapshot snap;
    SystemSample sample;
    DisplayState display;
    AgentConfig config;
};

TEST_F(ValuesTest, CpuTypeFollowsTheSweep) {
    struct Case {
        const char* cpuname;
        std::optional<double> sweep;
        int cputype;
        double cputemp;
    };
    const Case cases[] = {
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 51.0, 1, 51.0},
        {"AMD Ryzen 7 5800H", 62.0, 2, 62.0},
        {"", 40.0, 2, 40.0},                           // no CPU name found: type 2
        {"AMD Ryzen 7 5800H", std::nullopt, 1, 33.0},  // failed sweep: type 1, temperature kept
    };
    for (const Case& c : cases) {
        // Starting from type 2 and 33 degrees shows that a failed sweep really sets type 1 and
        // leaves the temperature alone.
        values.cputype = 2;
        values.cputemp = 33.0;
        snap.cpuname = c.cpuname;
        // Firmware 1.1 keeps the later adjustments out, which could change the temperature again.
        prepare(c.sweep, 1.1);
        EXPECT_EQ(values.cputype, c.cputype) << c.cpuname;
        EXPECT_EQ(values.cputemp, c.cputemp) << c.cpuname;
    }
}

TEST_F(ValuesTest, GpuValuesTakenOverOnlyFromAKnownCard) {
    values.gputemp = 40;
    values.gpuload = 10;
    snap.backup_gputemp = 66.6;
    snap.backup_gpuload = 77;
    prepare(50.0, 1.1);  // cardtype 0: both kept
    EXPECT_EQ(values.gputemp, 40);
    EXPECT_EQ(values.gpuload, 10);
    snap.cardtype = 1;
    prepare(50.0, 1.1);
    // Taken over with its fraction; at this firmware nothing cuts it.
    EXPECT_EQ(values.gputemp, 66.6);
    EXPECT_EQ(values.gpuload, 77);
}

TEST_F(ValuesTest, ClockIsLocalBelowSevenTenthsAndUtcFrom) {
    // Five hours east of UTC where the process can choose its zone; elsewhere
    // the system's zone, as the platform's calendar gives it.
    testing::ScopedTimeZone zone("XYZ-5");
    // In a POSIX zone string the sign is reversed, so "XYZ-5" lies east of UTC and 14:05 becomes
    // 19:05.
    const std::string local =
        zone.active()
            ? "1905030320250"
            : datetime_field(platform::local_calendar(static_cast<std::time_t>(kMonday1405Utc)));
    prepare(50.0, 1.6);
    EXPECT_EQ(datetime_field(values.today), local);
    // 1.69 must still count as below 1.7; a version rounded to one decimal would switch to UTC too
    // early.
    prepare(50.0, 1.69);
    EXPECT_EQ(datetime_field(values.today), local);
    prepare(50.0, 1.7);
    EXPECT_EQ(datetime_field(values.today), "1405030320250");
}

TEST_F(ValuesTest, ClockStepBuildsTheOlderFrameBeforeTheFullFrameAdjustments) {
    snap.cardtype = 2;
    snap.gpumem_free = 45.5;
    snap.backup_gpuclock = 2100.0;
    snap.backup_cpuclock = 3900;
    prepare(50.0, 1.2);
    // The older frame keeps the free memory share and the CPU load of this cycle...
    EXPECT_EQ(values.older_frame.substr(9, 3), " 23");
    EXPECT_EQ(values.older_frame.substr(22, 6), "    45");
    // ...while from firmware 1.2 field 7 then carries the GPU clock.
    EXPECT_EQ(snap.gpumem_free, 2100.0);
    EXPECT_EQ(values.cpucurrentfreq, 3900);

    // The previous call overwrote this field with the GPU clock, so the memory share has to be put
    // back.
    snap.gpumem_free = 45.5;
    prepare(50.0, 1.1);
    EXPECT_EQ(snap.gpumem_free, 45.5);
    // The 3900 of the first call must not linger: below 1.2 the frequency comes out as 0.
    EXPECT_EQ(values.cpucurrentfreq, 0);
}

TEST_F(ValuesTest, FailedClockStepPrintsTwoLinesAndKeepsOldValues) {
    std::vector<std::string> lines;
    ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
    prepare(50.0, 1.6);
    const std::string older = values.older_frame;
    // Makes sure the first call succeeded, so that the 23 checked later is a kept value.
    ASSERT_EQ(values.cpuload, 23);
    cpu_load = []() -> double { throw std::runtime_error("no /proc/stat"); };
    // One minute later a rebuilt older frame would show another time, so an unchanged frame proves
    // that it was not rebuilt.
    clock.advance(60);
    prepare(50.0, 1.6);
    EXPECT_EQ(lines, (std::vector<std::string>{"Error", "Unexpected error:"}));
    EXPECT_EQ(values.cpuload, 23);
    EXPECT_EQ(values.older_frame, older);
}

TEST_F(ValuesTest, FullFrameAdjustmentsInOrder) {
    struct Case {
        const char* what;
        int cputype_name_amd;  // 1: AMD CPU name
        double sweep;
        double backup_cputemp;
        std::int64_t amd;
        double gputemp_before;
        double backup_gputemp;
        double hwver;
        double cputemp;
        double gputemp;
    };
    // An AMD package reading above 0 wins outright: 55 beats 60 and 70. With 0 there, or on Intel,
    // the higher of sweep and backup counts. A higher GPU backup of 58.7 is taken as 58, and at
    // 1.19 none of this happens.
    const Case cases[] = {
        {"AMD package wins though lower", 1, 60, 70, 55, 0, 0, 1.2, 55, 0},
        {"AMD without package: highest", 1, 60, 70, 0, 0, 0, 1.2, 70, 0},
        {"Intel: highest", 0, 60, 70, 55, 0, 0, 1.2, 70, 0},
        {"Intel: sweep higher stays", 0, 75, 70, 0, 0, 0, 1.2, 75, 0},
        {"GPU: highest when higher", 0, 60, 0, 0, 50, 58.7, 1.2, 60, 58},
        {"GPU: kept when higher", 0, 60, 0, 0, 65, 58.7, 1.2, 60, 65},
        {"below 1.2 nothing", 1, 60, 70, 55, 50, 58.7, 1.19, 60, 50},
    };
    for (const Case& c : cases) {
        snap.cpuname = c.cputype_name_amd ? "AMD Ryzen 5 3600" : "Intel(R) Core(TM) i5";
        snap.backup_cputemp = c.backup_cputemp;
        snap.backup_cputemp_amd = c.amd;
        snap.backup_gputemp = c.backup_gputemp;
        // The card type stays 0 here, so the earlier takeover does not overwrite this value and
        // only the adjustment can change it.
        values.gputemp = c.gputemp_before;
        prepare(c.sweep, c.hwver);
        EXPECT_EQ(values.cputemp, c.cputemp) << c.what;
        EXPECT_EQ(values.gputemp, c.gputemp) << c.what;
    }
}

TEST_F(ValuesTest, GpuLoadCappedFromFirmwareOneTwo) {
    snap.cardtype = 1;
    snap.backup_gpuload = 140;
    prepare(50.0, 1.1);
    // Below 1.2 the reading passes through uncapped; the same 140 becomes 100 in the next call.
    EXPECT_EQ(values.gpuload, 140);
    prepare(50.0, 1.2);
    EXPECT_EQ(values.gpuload, 100);
}

TEST(ClampValues, Table) {
    struct Case {
        std::int64_t cpuload;
        double gpuload, ram;
        std::int64_t cpu_after;
        double gpu_after, ram_after;
    };
    // Both loads have only an upper limit, so -3 and -1 stay as they are. The memory share is held
    // at both ends: 100.01 becomes 100 and -0.5 becomes 0.
    const Case cases[] = {
        {101, 100.5, 100.01, 100, 100, 100},
        {100, 100, 100, 100, 100, 100},
        {0, 0, -0.5, 0, 0, 0},
        {-3, -1, 45.67, -3, -1, 45.67},
    };
    for (const Case& c : cases) {
        CycleValues v;
        SystemSample s;
        v.cpuload = c.cpuload;
        v.gpuload = c.gpuload;
        s.ramusage = c.ram;
        clamp_values(v, s);
        EXPECT_EQ(v.cpuload, c.cpu_after);
        EXPECT_EQ(v.gpuload, c.gpu_after);
        EXPECT_EQ(s.ramusage, c.ram_after);
    }
}

TEST(TakeFrameRate, NotFoundShowsAsZero) {
    CycleValues v;
    // -1 is the mark for no frame rate found and must not reach the frame as a number.
    take_frame_rate(v, -1);
    EXPECT_EQ(v.showfps, 0);
    take_frame_rate(v, 59.9);
    EXPECT_EQ(v.showfps, 59.9);
    // A real 0 replaces the earlier 59.9 instead of leaving it in place.
    take_frame_rate(v, 0);
    EXPECT_EQ(v.showfps, 0);
}

}  // namespace
}  // namespace vorlo::agent

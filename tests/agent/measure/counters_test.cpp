#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "agent/measure/system_sample.hpp"
#include "common/console.hpp"
#include "tests/agent/measure/fake_os_counters.hpp"

namespace vorlo::agent {
namespace {

TEST(Round2, RoundsTheExactBinaryValueTiesToEven) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {488.28125, 488.28},            // exact tie in binary: to the even hundredth
        {48.828125, 48.83},             // exact tie: 48.82|8125 is above the tie anyway
        {0.125, 0.12},                  // exact tie, even below
        {0.375, 0.38},                  // exact tie, even above
        {2.675, 2.67},                  // stored just below 2.675
        {1.005, 1.0},                   // stored just below 1.005
        {0.2850008010864258, 0.29},     // 298,845 bytes in MiB
        {1177.3756885528564, 1177.38},  // 1,234,567,890 bytes in MiB
        {-0.125, -0.12},
        {0.0, 0.0},
        {123456789012.345, 123456789012.35},  // stored just above .345
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(round2(c.in), c.out);
    }
}

TEST(MemoryShare, IsTheAvailableShareUnrounded) {
    testing::FakeOsCounters os;
    os.mem = {6ULL * 1024 * 1024 * 1024 + 512ULL * 1024 * 1024, 16ULL * 1024 * 1024 * 1024};
    SystemSample s;
    read_memory_share(s, os);
    EXPECT_EQ(s.ramusage, 40.625);

    os.mem = {1, 0};
    EXPECT_THROW(read_memory_share(s, os), std::runtime_error);
    EXPECT_EQ(s.ramusage, 40.625);
}

TEST(CoreCounts, PhysicalAndLogical) {
    testing::FakeOsCounters os;
    std::vector<std::string> lines;
    ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
    SystemSample s;
    read_core_counts(s, os);
    EXPECT_EQ(s.cpucore, 4);
    EXPECT_EQ(s.cputhread, 8);
    EXPECT_TRUE(lines.empty());

    os.physical = 0;  // the system cannot tell
    read_core_counts(s, os);
    EXPECT_EQ(s.cpucore, 8);
    EXPECT_EQ(s.cputhread, 8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("8"), std::string::npos);
}

TEST(CpuLoad, PassesTheSystemReadingWithItsFraction) {
    testing::FakeOsCounters os;
    os.cpu = 37.75;
    EXPECT_EQ(read_cpu_load(os), 37.75);
}

}  // namespace
}  // namespace vorlo::agent

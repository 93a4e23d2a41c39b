// The zone rules the Windows calendar keeps between readings.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/kept_zone_rules.hpp"

namespace vorlo::platform::windows_os {
namespace {

// Stands in for the system's zone data and clock, so that the tests can count reads and move time
// by hand. The lambdas from rules() hold this object's address: a later change to now, bias or
// has_rules shows at the next call, and the object must stay in place while the kept rules are
// used.
struct FakeSystem {
    ULONGLONG now = 1000;
    int reads = 0;
    bool has_rules = true;
    LONG bias = -60;

    KeptZoneRules rules() {
        return KeptZoneRules(
            [this](WORD year, TIME_ZONE_INFORMATION& out) {
                ++reads;
                out = TIME_ZONE_INFORMATION{};
                out.Bias = bias;
                out.StandardDate.wYear = year;
                return has_rules;
            },
            [this] { return now; });
    }
};

TEST(KeptZoneRules, ReadOncePerYearAndMinuteAndWhenStale) {
    FakeSystem sys;
    KeptZoneRules kept = sys.rules();
    ASSERT_NE(kept.get(2024), nullptr);
    EXPECT_EQ(sys.reads, 1);
    // One millisecond short of the limit, so age alone causes no read.
    sys.now += KeptZoneRules::kKeepMs - 1;
    sys.bias = -120;  // the zone changed; the kept rules stand until asked
    EXPECT_EQ(kept.get(2024)->Bias, -60);
    EXPECT_EQ(sys.reads, 1);
    EXPECT_EQ(kept.get(2024, true)->Bias, -120) << "stale rules are read again";
    EXPECT_EQ(sys.reads, 2);
    EXPECT_EQ(kept.get(2025)->StandardDate.wYear, 2025) << "another year's rules";
    EXPECT_EQ(sys.reads, 3);
    // The 2025 rules were read at the clock's present value, so an age of exactly kKeepMs already
    // counts as stale.
    sys.now += KeptZoneRules::kKeepMs;
    kept.get(2025);
    EXPECT_EQ(sys.reads, 4) << "read again after a minute";
    kept.get(2025);
    EXPECT_EQ(sys.reads, 4);
}

TEST(KeptZoneRules, NoRulesAreNotKept) {
    FakeSystem sys;
    sys.has_rules = false;
    KeptZoneRules kept = sys.rules();
    EXPECT_EQ(kept.get(2024), nullptr);
    EXPECT_EQ(kept.get(2024), nullptr);
    EXPECT_EQ(sys.reads, 2);
    sys.has_rules = true;
    EXPECT_NE(kept.get(2024), nullptr);
    EXPECT_EQ(sys.reads, 3);
}

}  // namespace
}  // namespace vorlo::platform::windows_os

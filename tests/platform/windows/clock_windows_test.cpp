// The Windows clock and calendar.
#include <windows.h>

#include <ctime>

#include <gtest/gtest.h>

#include "platform/clock.hpp"

namespace vorlo::platform {
namespace {

TEST(Calendar, UtcFieldsOfKnownSeconds) {
    const struct {
        std::time_t t;
        int year, mon, mday, hour, min, sec, wday, yday;
    } rows[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},
        {1700000000, 123, 10, 14, 22, 13, 20, 2, 317},
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},        // 2000-02-29, a leap day
        {4102444799, 199, 11, 31, 23, 59, 59, 4, 364},  // 2099-12-31 23:59:59
    };
    for (const auto& r : rows) {
        const std::tm c = utc_calendar(r.t);
        EXPECT_EQ(c.tm_year, r.year) << r.t;
        EXPECT_EQ(c.tm_mon, r.mon) << r.t;
        EXPECT_EQ(c.tm_mday, r.mday) << r.t;
        EXPECT_EQ(c.tm_hour, r.hour) << r.t;
        EXPECT_EQ(c.tm_min, r.min) << r.t;
        EXPECT_EQ(c.tm_sec, r.sec) << r.t;
        EXPECT_EQ(c.tm_wday, r.wday) << r.t;
        EXPECT_EQ(c.tm_yday, r.yday) << r.t;
        EXPECT_EQ(c.tm_isdst, 0) << r.t;
    }
}

TEST(Calendar, LocalTimeIsUtcShiftedByTheSystemZone) {
    const std::time_t t = 1700000000;
    // The zone's offset at that moment, from the system's own conversion.
    SYSTEMTIME utc{2023, 11, 2, 14, 22, 13, 20, 0};
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    const std::tm c = local_calendar(t);
    EXPECT_EQ(c.tm_hour, local.wHour);
    EXPECT_EQ(c.tm_min, local.wMinute);
    EXPECT_EQ(c.tm_mday, local.wDay);
    EXPECT_EQ(c.tm_wday, local.wDayOfWeek);
}

TEST(Calendar, LocalTimeNowAndHalfAYearAwayAgreeWithTheSystem) {
    // Now (the kept rules' fast path) and a moment in the other half of the
    // daylight-saving year, alternately: each must match the system's own
    // conversion with the zone's rules for its year.
    const std::time_t now = std::time(nullptr);
    for (const std::time_t t : {now, now + 182 * 86400, now, now - 182 * 86400, now}) {
        const long long units = static_cast<long long>(t) * 10000000LL + 116444736000000000LL;
        FILETIME ft{static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(units >> 32)};
        SYSTEMTIME utc{};
        SYSTEMTIME local{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &utc));
        TIME_ZONE_INFORMATION zone{};
        ASSERT_TRUE(GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone));
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &local));
        const std::tm c = local_calendar(t);
        EXPECT_EQ(c.tm_hour, local.wHour) << t;
        EXPECT_EQ(c.tm_min, local.wMinute) << t;
        EXPECT_EQ(c.tm_mday, local.wDay) << t;
    }
}

TEST(SystemClock, WallClockAndMonotonicClock) {
    Clock& clock = system_clock();
    EXPECT_NEAR(clock.wall(), static_cast<double>(std::time(nullptr)), 2.0);
    const double a = clock.monotonic();
    const double b = clock.monotonic();
    EXPECT_LE(a, b);
}

}  // namespace
}  // namespace vorlo::platform

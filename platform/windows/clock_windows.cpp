// The clock on Windows: the performance counter for intervals, the precise
// system time for the wall clock, and the calendar through the system's time
// zone rules.
//
// The calendar does not use the C run-time's localtime: that one follows a TZ
// variable when there is one, and under wine the variable of the Linux
// environment ("Europe/Berlin") reaches the program and is misread as an
// offset. The system's own rules are what the user set in Windows (under
// wine: the Linux zone).
#include <windows.h>

#include <cmath>

#include "platform/clock.hpp"
#include "platform/windows/kept_zone_rules.hpp"

namespace vorlo::platform {

namespace {

// 100 ns units between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr long long kUnixEpochIn100ns = 116444736000000000LL;

long long file_time_units(const FILETIME& ft) {
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime);
}

FILETIME to_file_time(long long units) {
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(units) & 0xFFFFFFFFULL);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(units) >> 32);
    return ft;
}

class SystemClock final : public Clock {
  public:
    SystemClock() {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);  // never fails on XP and later
        frequency_ = static_cast<double>(f.QuadPart);
    }
    double monotonic() override {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart) / frequency_;
    }
    double wall() override {
        FILETIME ft{};
        GetSystemTimePreciseAsFileTime(&ft);
        return static_cast<double>(file_time_units(ft) - kUnixEpochIn100ns) * 1e-7;
    }
    void sleep(double seconds) override {
        if (!(seconds > 0)) {
            return;
        }
        // Sleep() counts whole milliseconds; round up so that a pause is never
        // shorter than asked. Long pauses go in steps below INFINITE.
        double left_ms = std::ceil(seconds * 1000.0);
        while (left_ms > 0) {
            const DWORD step = left_ms > 86400000.0 ? 86400000UL : static_cast<DWORD>(left_ms);
            Sleep(step);
            left_ms -= step;
        }
    }

  private:
    double frequency_ = 1;
};

int day_of_year(const SYSTEMTIME& st) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int y = st.wYear;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return kBefore[st.wMonth - 1] + st.wDay - 1 + (leap && st.wMonth > 2 ? 1 : 0);
}

std::tm to_tm(const SYSTEMTIME& st, int isdst) {
    std::tm out{};
    out.tm_year = st.wYear - 1900;
    out.tm_mon = st.wMonth - 1;
    out.tm_mday = st.wDay;
    out.tm_hour = st.wHour;
    out.tm_min = st.wMinute;
    out.tm_sec = st.wSecond;
    out.tm_wday = st.wDayOfWeek;
    out.tm_yday = day_of_year(st);
    out.tm_isdst = isdst;
    return out;
}

bool system_time_of(std::time_t t, SYSTEMTIME& st) {
    const long long units = static_cast<long long>(t) * 10000000LL + kUnixEpochIn100ns;
    if (t < 0 || units < 0) {
        return false;  // FILETIME starts in 1601; times before 1970 are not ours
    }
    const FILETIME ft = to_file_time(units);
    return FileTimeToSystemTime(&ft, &st) != 0;
}

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

std::tm utc_calendar(std::time_t t) {
    SYSTEMTIME st{};
    if (!system_time_of(t, st)) {
        return std::tm{};
    }
    return to_tm(st, 0);
}

std::tm local_calendar(std::time_t t) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!system_time_of(t, utc)) {
        return std::tm{};
    }
    // The zone's rules for that year (they change over the years in many
    // zones). SystemTimeToTzSpecificLocalTimeEx would take them itself, but
    // wine 8 has it only as a stub that ends the process when called. Each
    // thread keeps its own copy, so no thread waits for another. The copy
    // lives as long as the process: the tool chain frees a thread's
    // thread-local storage before the destructors of its thread-local objects
    // run, so the thread-local is a plain pointer.
    thread_local windows_os::KeptZoneRules* kept_rules = nullptr;
    if (kept_rules == nullptr) {
        kept_rules = new windows_os::KeptZoneRules(
            [](WORD year, TIME_ZONE_INFORMATION& out) {
                return GetTimeZoneInformationForYear(year, nullptr, &out) != 0;
            },
            [] { return GetTickCount64(); });
    }
    windows_os::KeptZoneRules& kept = *kept_rules;
    const TIME_ZONE_INFORMATION* zone = kept.get(utc.wYear);
    FILETIME utc_ft{};
    FILETIME local_ft{};
    if (!SystemTimeToTzSpecificLocalTime(zone, &utc, &local)) {
        return to_tm(utc, 0);
    }
    const bool have_times =
        SystemTimeToFileTime(&utc, &utc_ft) && SystemTimeToFileTime(&local, &local_ft);
    if (zone != nullptr && have_times) {
        // For a moment near now the kept rules must give the system's current
        // offset; when they do not (the zone was changed, or the moment is in
        // the other half of the daylight-saving year) they are read again.
        FILETIME current{};
        if (!FileTimeToLocalFileTime(&utc_ft, &current) ||
            file_time_units(current) != file_time_units(local_ft)) {
            zone = kept.get(utc.wYear, true);
            if (!SystemTimeToTzSpecificLocalTime(zone, &utc, &local) ||
                !SystemTimeToFileTime(&local, &local_ft)) {
                return to_tm(utc, 0);
            }
        }
    }
    // Daylight time is in force when the offset of this moment differs from
    // the zone's standard offset.
    int isdst = 0;
    if (zone != nullptr && have_times) {
        const long long offset_min =
            (file_time_units(local_ft) - file_time_units(utc_ft)) / 600000000LL;
        const long long standard_min = -(static_cast<long long>(zone->Bias) + zone->StandardBias);
        isdst = offset_min != standard_min ? 1 : 0;
    }
    return to_tm(local, isdst);
}

}  // namespace vorlo::platform

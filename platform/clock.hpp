#pragma once
// Time, injected everywhere a module waits or reads the clock, so that unit
// tests never sleep. All values are in seconds.
#include <ctime>

namespace vorlo::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // High-resolution monotonic time, for rates and intervals.
    virtual double monotonic() = 0;
    // Wall-clock time: seconds since 1970-01-01 UTC, with fraction.
    virtual double wall() = 0;
    // Pauses the calling thread.
    virtual void sleep(double seconds) = 0;
};

// The process's real clock.
Clock& system_clock();

// Calendar fields of a wall-clock second, in the local time zone or in UTC.
std::tm local_calendar(std::time_t t);
std::tm utc_calendar(std::time_t t);

}  // namespace vorlo::platform

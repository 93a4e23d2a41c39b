/*
 * Reads the kernel's clocks as seconds in a double, sleeps through signals and splits times into
 * calendar fields.
 */
#include <time.h>

#include "platform/clock.hpp"

namespace vorlo::platform {

namespace {

double read_clock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class SystemClock final : public Clock {
  public:
    double monotonic() override { return read_clock(CLOCK_MONOTONIC); }
    double wall() override { return read_clock(CLOCK_REALTIME); }
    void sleep(double seconds) override {
        if (seconds <= 0) {
            return;
        }
        timespec req{};
        req.tv_sec = static_cast<time_t>(seconds);
        // The fraction becomes nanoseconds: 2.25 gives 2 s and 250000000 ns.
        req.tv_nsec = static_cast<long>((seconds - static_cast<double>(req.tv_sec)) * 1e9);
        // An interrupted nanosleep stores the time left in req, so the next round waits only for
        // the rest.
        while (nanosleep(&req, &req) != 0) {
        }
    }
};

}  // namespace

Clock& system_clock() {
    // Built on the first call and shared by all callers; it holds no state.
    static SystemClock clock;
    return clock;
}

std::tm local_calendar(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::tm utc_calendar(std::time_t t) {
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

}  // namespace vorlo::platform

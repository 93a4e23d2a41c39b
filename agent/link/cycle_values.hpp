#pragma once
// The values the worker derives for the frames in each monitor cycle. One
// record for the life of the worker, touched by the worker thread only; it is
// not reset when the agent reconnects, so values a cycle does not renew keep
// the previous ones.
#include <cstdint>
#include <ctime>
#include <string>

namespace vorlo::agent {

struct CycleValues {
    // 1 when the CPU name contains "Intel", else 2; set back to 1 every cycle.
    int cputype = 1;
    // CPU temperature, degrees C.
    double cputemp = 0;
    // GPU temperature, degrees C.
    double gputemp = 0;
    // GPU load, percent.
    double gpuload = 0;
    // CPU clock, whole MHz; 0 when the sweep gives no clock.
    std::int64_t cpucurrentfreq = 0;
    // CPU utilisation, whole percent, read once per cycle.
    std::int64_t cpuload = 0;
    // Calendar of the cycle's single wall-clock reading (local time below
    // firmware 1.7, UTC from 1.7); the date-time field is written from it.
    std::tm today{};
    // Frame rate to show, frames per second (set in device 1's step).
    double showfps = 0;
    // The older status frame, built in the cycle's clock step from the values
    // as they stood then; only firmware below 1.2 is sent it.
    std::string older_frame;
};

}  // namespace vorlo::agent

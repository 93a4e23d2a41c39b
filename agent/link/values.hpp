#pragma once
// Value preparation for the frames: what the worker derives in each cycle from
// the sweep, the counters and the clock, and the clamps and the frame rate of
// device 1's step. The pieces follow the cycle's order, so the worker can call
// each at its own step; prepare_values runs them all in that order.
#include <ctime>
#include <functional>
#include <optional>

#include "agent/config/agent_config.hpp"
#include "agent/link/cycle_values.hpp"
#include "agent/measure/sensor_snapshot.hpp"
#include "agent/measure/system_sample.hpp"
#include "platform/clock.hpp"

namespace vorlo::agent {

inline constexpr double kFullFramesVersion = 1.2;  // acknowledged frames from here
inline constexpr double kGpuFrameVersion = 1.5;    // per-GPU frame on model 3 from here
inline constexpr double kUtcVersion = 1.7;         // the frames carry UTC from here

// Cycle start: CPU type 1.
void begin_cycle_values(CycleValues& values);

// After a sweep that returned `sweep_temp`: the CPU temperature, and CPU type
// 2 unless the CPU name contains "Intel". Not called after a failed sweep.
void take_sweep(CycleValues& values, const SensorSnapshot& snapshot, double sweep_temp);

// GPU temperature and whole GPU load taken over when `cardtype` is 1 or 2;
// with `cardtype` 0 both keep their values.
void take_gpu_values(CycleValues& values, const SensorSnapshot& snapshot);

// The clock unit: the cycle's calendar `today`, the CPU clock set to 0, the
// whole CPU load from `read_cpu_load`, then the older frame from the values as
// they now stand. Throws what `read_cpu_load` or the frame throws; the values
// it had not reached keep the previous cycle's (the caller prints "Error" and
// "Unexpected error:").
void take_clock_and_load(CycleValues& values, const std::tm& today,
                         const std::function<double()>& read_cpu_load,
                         const SensorSnapshot& snapshot, const SystemSample& sample,
                         const DisplayState& display, const AgentConfig& config);

// From firmware 1.2, once per cycle before the first device, in this order:
// average CPU clock when above 0, GPU load at most 100, the highest GPU
// temperature when higher, for an AMD card (`cardtype` 2) its highest core
// clock into `gpumem_free` (field 7), the highest CPU temperature when
// higher, and for a non-Intel CPU the package temperature when above 0.
// Does nothing below 1.2 (the older frame gets none of this).
void prepare_full_frames(CycleValues& values, SensorSnapshot& snapshot, double hwver);

// The whole preparation of one cycle, after the sweep and the memory sample:
// all of the above in order. The clock unit's failure prints "Error" and
// "Unexpected error:" and the preparation goes on.
struct PrepareInputs {
    std::optional<double> sweep_temp;  // empty when the sweep failed
    double hwver = 0;
    platform::Clock* clock = nullptr;  // wall clock of the cycle
    std::function<double()> read_cpu_load;
};
void prepare_values(CycleValues& values, SensorSnapshot& snapshot, const SystemSample& sample,
                    const DisplayState& display, const AgentConfig& config,
                    const PrepareInputs& in);

// The calendar of wall-clock second `now` as the frames carry it: local time
// below firmware 1.7, UTC from 1.7.
std::tm frame_calendar(std::time_t now, double hwver);

// Device 1's step, before its frame: CPU and GPU load at most 100, the free
// memory share kept within 0 to 100.
void clamp_values(CycleValues& values, SystemSample& sample);

// After the frame-rate update: the rate to show; -1 (probe found nothing)
// shows as 0.
void take_frame_rate(CycleValues& values, double fps);

}  // namespace vorlo::agent

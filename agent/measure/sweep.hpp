#pragma once
// The hardware sweep: one pass over the sensor tree that fills SensorSnapshot.
#include <array>
#include <string>
#include <string_view>

#include "agent/measure/sensor_snapshot.hpp"
#include "platform/sensors.hpp"

namespace vorlo::agent {

// The names behind the library's category and sensor-type numbers. Every rule
// of the sweep tests these names, never the numbers.
extern const std::array<std::string_view, 16> openhardwaremonitor_hwtypes;
extern const std::array<std::string_view, 19> openhardwaremonitor_sensortypes;

// A sensor tree that wants to know when a sweep over it has ended (the dump
// of the first sweep). fetch_temp tells it after every sweep, also a failed one.
class SweepObserver {
  public:
    virtual ~SweepObserver() = default;
    virtual void sweep_finished() noexcept = 0;
};

// One sweep over `handle` (opened by initialize_openhardwaremonitor). Fills
// `snapshot` and returns the CPU temperature in degrees C: a whole number,
// except when the average is below 1 while the highest reading is above 0,
// where the highest reading comes back unchanged.
// `disk1_offset` and `disk2_offset` pick the two storage nodes to show
// (0-based among the storage nodes met). The slot tables must exist
// (make_slot_tables). Throws when the tree fails (an Update, an unknown
// category, ...); the snapshot then holds what was gathered up to the failure
// and the caller keeps its previous temperature.
double fetch_temp(platform::Computer& handle, SensorSnapshot& snapshot, int disk1_offset = 0,
                  int disk2_offset = 1);

// After a sweep that completed with `result` (fetch_temp's): when it found no
// CPU temperature reading, prints the tree's advice once (`told` remembers
// that it has), so a display showing 0 degrees is not left unexplained.
void note_missing_cpu_temperature(double result, const SensorSnapshot& snapshot,
                                  const platform::Computer& handle, bool& told);

// The short GPU name of the slots and of `gpuname`, at most 15 characters.
std::string gpu_slot_name(std::string_view node_name);

}  // namespace vorlo::agent

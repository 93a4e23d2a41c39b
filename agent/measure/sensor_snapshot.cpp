/*
 * Gives the sweep its tables of default slots, dropping earlier contents; a negative core count
 * yields an empty core table.
 */
#include "agent/measure/sensor_snapshot.hpp"

#include <algorithm>

namespace vorlo::agent {

void make_slot_tables(SensorSnapshot& snapshot, int cpucore) {
    const auto cores = static_cast<std::size_t>(std::max(cpucore, 0));
    snapshot.core_data.assign(std::min(cores, kMaxCoreSlots), CoreSlot{});
    snapshot.gpu_data.assign(kGpuSlots, GpuSlot{});
}

}  // namespace vorlo::agent

#pragma once
// The cycle's work on the running system: the sensor sweep, the OS counters,
// the frame-rate probe, the value preparation and the exchange with the open
// ports. Owns the worker's measurement records; used by the worker thread only
// (the frame rate, read by the tray, is a single atomic).
#include <memory>
#include <optional>

#include "agent/core/settings.hpp"
#include "agent/core/worker.hpp"
#include "agent/link/cycle_values.hpp"
#include "agent/measure/frame_rate.hpp"
#include "agent/measure/sensor_snapshot.hpp"
#include "agent/measure/system_sample.hpp"
#include "platform/clock.hpp"
#include "platform/os_counters.hpp"
#include "platform/sensors.hpp"
#include "platform/shared_memory.hpp"

namespace vorlo::agent {

class LiveCycle final : public CycleSteps {
  public:
    LiveCycle(const AgentConfig& config, DisplayState& display, DeviceLink& link,
              platform::Clock& clock);

    void load_sensors() override;
    void prepare_tables() override;
    void begin_connection() override;
    void sweep() override;
    void read_memory() override;
    void read_clock_and_load(const CycleClock& clock) override;
    void exchange(DeviceLink& link, const FirstDeviceStep& first_device_step) override;

    // Read by the tray's frame-rate status line.
    const FrameRateState& frame_rate() const { return fps_; }

  private:
    const AgentConfig& config_;
    DisplayState& display_;
    DeviceLink& link_;
    platform::Clock& clock_;

    FrameRateState fps_;
    SensorSnapshot snapshot_;
    SystemSample sample_;
    CycleValues values_;
    std::optional<double> sweep_temp_;
    bool cpu_temperature_noted_ = false;  // the advice on a missing CPU temperature was given

    std::unique_ptr<platform::Computer> handle_;
    std::unique_ptr<platform::OsCounters> os_;
    std::unique_ptr<platform::SharedMemory> fps_section_;
};

}  // namespace vorlo::agent

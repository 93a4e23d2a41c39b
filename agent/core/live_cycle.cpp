#include "agent/core/live_cycle.hpp"

#include <cstdio>
#include <cstdlib>

#include "agent/core/resource_path.hpp"
#include "agent/link/exchange.hpp"
#include "agent/link/values.hpp"
#include "agent/measure/sensor_loader.hpp"
#include "agent/measure/sweep.hpp"

namespace vorlo::agent {

LiveCycle::LiveCycle(const AgentConfig& config, DisplayState& display, DeviceLink& link,
                     platform::Clock& clock)
    : config_(config),
      display_(display),
      link_(link),
      clock_(clock),
      os_(platform::make_os_counters()),
      fps_section_(platform::make_shared_memory()) {}

void LiveCycle::load_sensors() {
    handle_ = initialize_openhardwaremonitor(resource_directory());
    if (!handle_) {
        // The loader has told the user; nothing can be measured without it.
        // The worker ends the whole process without running destructors under
        // the tray thread's feet.
        std::fflush(nullptr);
        std::_Exit(kSensorLoadFailedStatus);
    }
}

void LiveCycle::prepare_tables() {
    values_.gpuload = 0;
    values_.gputemp = 0;
    values_.cputemp = 0;
    snapshot_.gpumem_free = 0;
    snapshot_.gpuname = "IntelHD/UHD";
    read_core_counts(sample_, *os_);
    make_slot_tables(snapshot_, sample_.cpucore);
}

void LiveCycle::begin_connection() {
    snapshot_.gpumem_free = 0;
}

void LiveCycle::sweep() {
    sweep_temp_.reset();
    sweep_temp_ = fetch_temp(*handle_, snapshot_, config_.disk1_offset, config_.disk2_offset);
    note_missing_cpu_temperature(*sweep_temp_, snapshot_, *handle_, cpu_temperature_noted_);
}

void LiveCycle::read_memory() {
    read_memory_share(sample_, *os_);
}

void LiveCycle::read_clock_and_load(const CycleClock& /*clock*/) {
    // prepare_values reads the cycle's clock itself, by the same rule, and
    // prints its own lines when the clock, load or older-frame step fails.
    PrepareInputs in;
    in.sweep_temp = sweep_temp_;
    in.hwver = link_.hwver.load();
    in.clock = &clock_;
    in.read_cpu_load = [this] { return read_cpu_load(*os_); };
    prepare_values(values_, snapshot_, sample_, display_, config_, in);
}

void LiveCycle::exchange(DeviceLink& link, const FirstDeviceStep& first_device_step) {
    ExchangeHooks hooks;
    hooks.sample_network = [this] { sample_network(sample_, *os_, clock_); };
    hooks.update_frame_rate = [this] {
        update_fps(fps_, *fps_section_, clock_.monotonic());
        return fps_.fps.load();
    };
    hooks.first_device_step = first_device_step;
    send_frames(ExchangeContext{link.comm_ser, link.hwver.load(), config_, display_, values_,
                                snapshot_, sample_, clock_, hooks});
}

}  // namespace vorlo::agent

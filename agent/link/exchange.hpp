#pragma once
// The send-and-acknowledge side of the display link: once per monitor cycle,
// every open port in turn gets its status frame and, on model 3, the per-core
// and per-GPU frames, each awaited as the device's firmware expects.
//
// Failures are exceptions and end the exchange at once: platform::SerialError
// for the port (write or read failure, hang-up, a reply byte above 127, a
// reply that does not come within the read timeout, an acknowledgement that
// does not come within it) and FrameError for a frame that cannot be built.
//
// Each wait for one acknowledgement, refusals, resends and other lines
// included, is bounded as a whole by the port's read timeout, measured on the
// injected clock from the start of the wait; the first line that does not end
// the wait after the bound fails it (Kind::Timeout). The worker's failure handler catches them.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "agent/config/agent_config.hpp"
#include "agent/link/cycle_values.hpp"
#include "agent/measure/sensor_snapshot.hpp"
#include "agent/measure/system_sample.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

inline constexpr double kFirstDevicePause = 0.3;  // seconds, in device 1's step
inline constexpr double kRefusalPause = 0.1;      // seconds, after a refused or unacknowledged line
inline constexpr double kOlderFramePause = 2.0;   // seconds, after each older frame

// What the exchange calls out to; every hook is optional (empty: skipped).
struct ExchangeHooks {
    // Network sample, once per device step (all firmware from 1.2).
    std::function<void()> sample_network;
    // Frame-rate update of device 1's step; returns the rate (-1: not found).
    std::function<double()> update_frame_rate;
    // Device 1's step after its frame and the 0.3 s pause: the menu refresh on
    // even seconds and the rotation check, given the wall-clock reading taken
    // for them (seconds since 1970, with fraction).
    std::function<void(double check_time)> first_device_step;
};

// What one cycle's exchange works on. The records are the worker's; the
// display state is shared with the tray thread (only `currentdisplaymode_2`
// is written here).
struct ExchangeContext {
    const std::vector<std::unique_ptr<platform::SerialPort>>& ports;  // comm_ser, device 1 first
    double hwver;
    const AgentConfig& config;  // model, custom_comm, synchronous_gpu, mytimezone
    DisplayState& display;
    CycleValues& values;
    const SensorSnapshot& snapshot;
    SystemSample& sample;
    platform::Clock& clock;
    const ExchangeHooks& hooks;
};

// One cycle's exchange: below firmware 1.2 the older path (each port the
// older frame and a 2 s pause, nothing read); from 1.2 one device step per
// port in order. With a fixed port (`custom_comm` set) only device 1's step
// runs. Returns when every port has been served.
void send_frames(const ExchangeContext& ctx);

// Status wait for the status frame `frame` just written: ends on a line with
// "ACK" or "OK"; a line with "N" is a refusal (0.1 s pause, next line; after
// every third refusal in a row "Resending common.." and `frame` once more); a
// line with none of them is passed over and the next line is read.
void status_wait(platform::SerialPort& port, std::string_view frame, platform::Clock& clock);

// Acknowledgement wait for a per-core or per-GPU frame just written: ends on
// a line with "ACK"; from the third further line on, every line read brings
// "Resending cpu..", one more write of the status frame `status_frame` and a
// 0.1 s pause (the count is never set back).
void ack_wait(platform::SerialPort& port, std::string_view status_frame, platform::Clock& clock);

}  // namespace vorlo::agent

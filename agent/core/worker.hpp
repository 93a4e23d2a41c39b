#pragma once
// The worker thread's body: worker start, the connect loop (discovery, 1 s
// pause, opening, handshake) and the monitor cycles, with the failure
// handler, the menu refresh on even seconds and the mode rotation.
//
// The measurement and exchange work of a cycle plugs in through CycleSteps.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/tray_host.hpp"
#include "agent/core/settings.hpp"
#include "agent/link/device_link.hpp"
#include "agent/link/discovery.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

// The wall clock read once per cycle: local time below firmware 1.7, UTC
// from 1.7. Every device of the cycle gets this one reading.
struct CycleClock {
    std::time_t seconds = 0;  // seconds since 1970-01-01 UTC
    std::tm calendar{};       // local or UTC fields of `seconds`
    bool utc = false;
};

// Called by the exchange in device index 0's step, after the status frame
// and the 0.3 s pause, with one wall-clock reading (seconds since 1970 UTC,
// with fraction): it refreshes the menu on even seconds and runs the
// rotation check.
using FirstDeviceStep = std::function<void(double check_time)>;

// The work of the cycle that other modules supply. Each step is called on
// the worker thread only, in the order of update_periodically_forever.
class CycleSteps {
  public:
    virtual ~CycleSteps() = default;
    // Worker start, once: opens the hardware-sensor library (a failure there
    // may end the process, with its own console lines).
    virtual void load_sensors() {}
    // Worker start, once: GPU defaults, core counts, the core and GPU slot tables.
    virtual void prepare_tables() {}
    // Connect loop step 1, before each discovery: the GPU memory value back to 0.
    virtual void begin_connection() {}
    // Cycle step 1: the CPU type back to 1.
    virtual void begin_cycle() {}
    // Cycle step 2: the sensor sweep. May throw; the worker then ignores the
    // failure (nothing printed, previous values stay, CPU type stays 1).
    virtual void sweep() {}
    // Cycle step 3: the GPU values taken over from the sweep.
    virtual void take_gpu() {}
    // Cycle step 4: the free-memory share.
    virtual void read_memory() {}
    // Cycle step 5: the cycle's clock, then the CPU load and the older frame.
    // May throw; the worker prints "Error" and "Unexpected error:" and goes on.
    virtual void read_clock_and_load(const CycleClock& clock) { (void)clock; }
    // Cycle step 6: the exchange with every open port of `link`. It calls
    // `first_device_step` in device index 0's step (firmware 1.2 and above).
    // Any exception is a failure of the exchange: the worker prints its two
    // lines and goes back to discovery.
    virtual void exchange(DeviceLink& link, const FirstDeviceStep& first_device_step) {
        (void)link;
        (void)first_device_step;
    }
};

// What the worker works with. Every reference outlives the worker.
struct WorkerContext {
    const AgentConfig& config;
    DisplayState& display;
    DeviceLink& link;
    TrayHost& tray;
    platform::SerialSystem& serial;
    platform::Clock& clock;
    CycleSteps& steps;
};

// Line printed when no port of a pass could be opened; the connect loop then
// pauses kNoPortPause seconds and goes back to discovery. Before it, the
// reason of each port that failed to open (SerialError's message), printed
// only when that port's reason differs from the previous pass's.
inline constexpr const char* kNoPortOpened = "No port could be opened, searching again";
inline constexpr double kNoPortPause = 2.5;
// Pause between discovery and opening.
inline constexpr double kOpenPause = 1.0;

// One step of the automatic rotation. Model 3:
int rotatescreen_tft(int mode, int rotation, double hwver);
// Model 2:
int rotatescreen_oled(int mode, int rotation);

class Worker {
  public:
    explicit Worker(WorkerContext context);

    // The worker thread's body: worker start, then the connect loop for the
    // life of the process. Never returns.
    [[noreturn]] void update_periodically_forever();

    // The pieces, in the order the body runs them (public for tests).
    void start();    // worker start steps 1 to 3 and the start lines
    bool connect();  // connect loop steps 1 to 6; false: go back to discovery
    bool cycle();    // one monitor cycle; false after a failure of the exchange
    // Device index 0's own steps: menu refresh on even seconds, rotation check.
    void on_first_device_step(double check_time);

    // The whole second of the last rotation step (0 at start).
    long long recentrotate() const { return recentrotate_.load(); }

  private:
    CycleClock read_cycle_clock();
    void report_open_failures(const std::vector<OpenFailure>& failures);

    WorkerContext ctx_;
    // The reasons printed for the ports of the last pass that opened none.
    std::vector<std::pair<std::string, platform::SerialError::Kind>> open_failures_;
    std::atomic<long long> recentrotate_{0};
};

// Starts `update_thread` running worker.update_periodically_forever(); the
// thread is detached (the process does not wait for it).
void start_update_thread(Worker& worker);

}  // namespace vorlo::agent

#pragma once
// The hardware-sensor tree, shaped like the sensor library the agent reads:
// a Computer with enable flags that is opened once, top-level Hardware nodes
// with sub-nodes and Sensors. Names follow the library so the sweep reads the
// same on every OS. One implementation per OS (platform/<os>/sensors_*.cpp);
// the replay tree (agent/measure/replay_tree.hpp) is a portable one.
//
// Ownership: the Computer owns every node and sensor; pointers handed out stay
// valid until the Computer is destroyed. Nothing here is thread-safe: one
// thread (the worker) uses a tree.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace vorlo::platform {

// A failure inside the sensor tree (an Update that fails, an unreadable source).
class SensorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Sensor {
  public:
    virtual ~Sensor() = default;
    // Index into the sensor-type table (0 Voltage, 3 Clock, 4 Temperature, 5 Load, ...).
    virtual int SensorType() const = 0;
    virtual std::string_view Name() const = 0;
    // The reading as of the owning node's last Update, in the library's units
    // (degrees C, MHz, percent, bytes per second); empty when there is none.
    virtual std::optional<double> Value() const = 0;
};

class Hardware {
  public:
    virtual ~Hardware() = default;
    // Refreshes this node's readings (not its sub-nodes'). May throw.
    virtual void Update() = 0;
    // Index into the category table (2 CPU, 4 GpuNvidia, 5 GpuAti, 6 iGPU, 7 SSD, ...).
    virtual int HardwareType() const = 0;
    virtual std::string_view Name() const = 0;
    virtual std::span<Hardware* const> SubHardware() = 0;
    virtual std::span<Sensor* const> Sensors() = 0;
};

class Computer {
  public:
    virtual ~Computer() = default;
    // Which kinds of hardware Open() looks for; set before Open().
    bool IsMotherboardEnabled = false;
    bool IsCpuEnabled = false;
    bool IsMemoryEnabled = false;
    bool IsNetworkEnabled = false;
    bool IsGpuEnabled = false;
    bool IsStorageEnabled = false;
    // Finds the hardware once. Throws SensorError when the tree cannot be built.
    virtual void Open() = 0;
    // The top-level nodes, in the library's order. Empty before Open().
    virtual std::span<platform::Hardware* const> Hardware() = 0;
    // What the user can do when a sweep over this tree finds no CPU
    // temperature (a library that reads it only with some rights); empty
    // when there is nothing to say.
    virtual std::string missing_cpu_temperature_advice() const { return {}; }
};

// The GPU management library of NVIDIA cards, reached through its C API at run
// time. A small interface so tests can fake it.
class GpuLibrary {
  public:
    struct Memory {
        double total_bytes = 0;
        double used_bytes = 0;
    };
    virtual ~GpuLibrary() = default;
    virtual unsigned count() = 0;  // 0 when the library has no devices
    virtual std::string name(unsigned index) = 0;
    // Each reading is empty when the device does not give it.
    virtual std::optional<double> temperature(unsigned index) = 0;   // degrees C
    virtual std::optional<double> core_load(unsigned index) = 0;     // percent
    virtual std::optional<double> memory_load(unsigned index) = 0;   // percent
    virtual std::optional<double> core_clock(unsigned index) = 0;    // MHz
    virtual std::optional<double> memory_clock(unsigned index) = 0;  // MHz
    virtual std::optional<Memory> memory(unsigned index) = 0;
};

// The NVIDIA library loaded with dlopen: by plain name when `folder` is empty,
// else from that folder. Returns null when it is absent or has no devices
// (no NVIDIA card is not a failure).
std::unique_ptr<GpuLibrary> load_nvidia_library(const std::string& folder = {});

// Size and use of one mounted file system.
struct FileSystemUsage {
    double total_bytes = 0;
    double used_bytes = 0;
};
// Reads a mount point's usage; empty when it cannot. The system reader asks
// the kernel (statvfs); tests hand in their own.
using FileSystemUsageReader =
    std::function<std::optional<FileSystemUsage>(const std::string& mount_point)>;
std::optional<FileSystemUsage> system_file_system_usage(const std::string& mount_point);

struct SystemTreeOptions {
    std::string root = "/";              // procfs and sysfs are read under it
    std::unique_ptr<GpuLibrary> nvidia;  // may be null: no NVIDIA nodes
    Clock* clock = nullptr;              // for rates; null: the system clock
    FileSystemUsageReader fs_usage;      // empty: system_file_system_usage
};

// The system's own tree, read from procfs and sysfs under options.root: a
// CPU node, graphics nodes and whole-disk nodes (see docs/sensors.md). Not
// yet open. Throws SensorError when root/proc/stat cannot be read.
std::unique_ptr<Computer> make_system_computer(SystemTreeOptions options);

// Waits for the user to press Enter on the console after `prompt` was
// printed. Returns at once when standard input is closed or not a terminal,
// so a prompt never hangs. Windows without a visible console, the lines
// going nowhere: `prompt` in a message box instead, until it is closed.
void wait_for_enter(const std::string& prompt);

}  // namespace vorlo::platform

#pragma once
// Pieces of the Linux sensor tree: files kept open and re-read, the plain
// sensor and node types, the text parsers, and the node builders.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/sensors.hpp"

namespace vorlo::platform::linux_sensors {

// Sensor type numbers of the tree.
enum SensorKind : int {
    kClock = 3,
    kTemperature = 4,
    kLoad = 5,
    kData = 10,
    kSmallData = 11,
    kThroughput = 12,
};

// Category numbers of the tree.
enum NodeKind : int {
    kCpu = 2,
    kRam = 3,
    kGpuNvidia = 4,
    kGpuAti = 5,
    kIntelGpu = 6,
    kStorage = 7,
};

// A file opened once and re-read from offset 0 on every read, into a buffer
// that only grows. A file that cannot be opened reads as nothing.
class SensorFile {
  public:
    SensorFile() = default;
    explicit SensorFile(const std::string& path);
    ~SensorFile();
    SensorFile(SensorFile&& other) noexcept;
    SensorFile& operator=(SensorFile&& other) noexcept;
    SensorFile(const SensorFile&) = delete;
    SensorFile& operator=(const SensorFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // The whole current content, valid until the next read; empty on failure.
    std::optional<std::string_view> read();
    // The first number in the file (white space around it allowed).
    std::optional<double> number();

  private:
    int fd_ = -1;
    std::vector<char> buffer_;
};

// The whole content of a file read once (for names and tables); empty on failure.
std::string read_text(const std::string& path);
bool exists(const std::string& path);
// Names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> list_folder(const std::string& path);
// The last part of a symbolic link's target ("" when it is not a link).
std::string link_target_name(const std::string& path);

// A sensor whose value the owning node sets at each Update.
class LiveSensor : public Sensor {
  public:
    LiveSensor(int type, std::string name) : type_(type), name_(std::move(name)) {}
    int SensorType() const override { return type_; }
    std::string_view Name() const override { return name_; }
    std::optional<double> Value() const override { return value; }
    std::optional<double> value;

  private:
    int type_;
    std::string name_;
};

// A node that owns its sensors; subclasses read them in Update.
class LiveNode : public Hardware {
  public:
    LiveNode(int type, std::string name) : type_(type), name_(std::move(name)) {}
    int HardwareType() const override { return type_; }
    std::string_view Name() const override { return name_; }
    std::span<Hardware* const> SubHardware() override { return {}; }
    std::span<Sensor* const> Sensors() override { return sensor_ptrs_; }

  protected:
    LiveSensor& add(int type, std::string name);

  private:
    int type_;
    std::string name_;
    std::vector<std::unique_ptr<LiveSensor>> sensors_;
    std::vector<Sensor*> sensor_ptrs_;
};

// A sensor of a node read from its file and scaled into the sensor's unit.
struct Reading {
    LiveSensor* sensor = nullptr;
    SensorFile file;
    double scale = 1;
};

// ---- parsers: text in, values out ----

// Busy and total jiffies of one "cpu" or "cpuN" line of /proc/stat.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};
// The "cpu" line into `all` and each "cpuN" line into per_cpu[N] (lines
// beyond its size are skipped; entries of missing lines are left alone).
// False when there is no "cpu" line.
bool parse_cpu_table(std::string_view stat, CpuTimes& all, std::vector<CpuTimes>& per_cpu);
// The first "model name" of /proc/cpuinfo, trimmed; empty when there is none.
std::string parse_cpu_model(std::string_view cpuinfo);
// Sectors read and written of one device in /proc/diskstats.
struct DiskSectors {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};
std::optional<DiskSectors> parse_disk_sectors(std::string_view diskstats, std::string_view device);
// The marketing name for a PCI device and revision in libdrm's amdgpu.ids.
std::string parse_amdgpu_name(std::string_view ids, unsigned device, unsigned revision);
// The device name in a pci.ids list ("" when not listed).
std::string parse_pci_name(std::string_view ids, unsigned vendor, unsigned device);
// A mount point of /proc/mounts with its octal escapes (\040 ...) undone, into `out`.
void unescape_mount_point(std::string_view field, std::string& out);

// ---- node builders (each reads under `root`) ----

std::unique_ptr<LiveNode> make_cpu_node(const std::string& root);
// amdgpu and Intel graphics found under root/sys/class/drm, in card order.
std::vector<std::unique_ptr<LiveNode>> make_drm_gpu_nodes(const std::string& root);
std::vector<std::unique_ptr<LiveNode>> make_nvidia_nodes(GpuLibrary& library);
std::vector<std::unique_ptr<LiveNode>> make_disk_nodes(const std::string& root, Clock& clock,
                                                       const FileSystemUsageReader& usage);

}  // namespace vorlo::platform::linux_sensors

// Sensor tree texts (/proc/stat per CPU, /proc/cpuinfo, /proc/diskstats,
// amdgpu.ids, pci.ids, /proc/mounts fields): any bytes give values or
// nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/sensors_linux.hpp"

namespace sensors = vorlo::platform::linux_sensors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first bytes choose the numbers a lookup asks for, so that the
    // fuzzer can make them match the table it writes.
    unsigned a = 0;
    unsigned b = 0;
    if (size >= 4) {
        a = static_cast<unsigned>(data[0]) << 8 | data[1];
        b = static_cast<unsigned>(data[2]) << 8 | data[3];
    }

    sensors::CpuTimes all;
    std::vector<sensors::CpuTimes> per_cpu(4);
    (void)sensors::parse_cpu_table(text, all, per_cpu);
    std::vector<sensors::CpuTimes> none;
    (void)sensors::parse_cpu_table(text, all, none);

    (void)sensors::parse_cpu_model(text);
    (void)sensors::parse_disk_sectors(text, "sda");
    (void)sensors::parse_disk_sectors(text, "");
    (void)sensors::parse_amdgpu_name(text, a, b & 0xff);
    (void)sensors::parse_pci_name(text, a, b);

    std::string out = "left over";
    sensors::unescape_mount_point(text, out);
    return 0;
}

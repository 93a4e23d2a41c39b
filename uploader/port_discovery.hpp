#pragma once
// The uploader's own port discovery.
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::uploader {

inline constexpr double kDiscoveryPause = 1.5;  // seconds between scans

// True when a port's description names one of the device's USB chips
// ("CP210x", "CH340" or "CH9102", case-sensitive).
bool is_device_port(const std::string& description);
// The same for a listed port: its description, or else the chip its USB ids
// name (common/usb_chip.hpp), for a port that the system's driver describes
// in other words.
bool is_device_port(const platform::PortInfo& port);

// `getport`: with a fixed port name, prints "Using custom port <name>" and
// returns it alone, unchecked. Otherwise scans ("Loop getport" each time),
// pausing 1.5 s between scans, until a device port is listed, and returns the
// names of all device ports in enumeration order. Never gives up.
std::vector<std::string> getport(platform::SerialSystem& serial, platform::Clock& clock,
                                 const std::string& custom_comm);

}  // namespace vorlo::uploader

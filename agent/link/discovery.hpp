#pragma once
// Finding the device's serial ports and opening them.
#include <string>
#include <string_view>
#include <vector>

#include "agent/config/agent_config.hpp"
#include "agent/link/device_link.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

// Seconds between two scans while no port matches.
inline constexpr double kScanPause = 2.5;

// True when a port with this description belongs to a device of `model`
// (case-sensitive substrings of the description). False outside 1 to 7.
bool port_matches(int model, std::string_view description);

// The same for a listed port: its description, or else the chip its USB ids
// name (common/usb_chip.hpp), as if the description said the chip's word. So a
// CH9102 that the system's own driver calls "USB Serial Device", in any
// language, is taken as a CH9102.
bool port_matches(int model, const platform::PortInfo& port);

// Fills and returns link.foundser. A fixed port (config.custom_comm) is taken
// as the only entry at once, without enumerating. Otherwise scans every 2.5 s
// ("Loop getport") until at least one port matches; never returns empty.
// Ports named in link.foreign are left out; a name there that a scan no
// longer lists is forgotten.
const std::vector<std::string>& getport(const AgentConfig& config, DeviceLink& link,
                                        platform::SerialSystem& serial, platform::Clock& clock);

// The tray title after a discovery: "Using custom port NAME" with a fixed
// port, else "Found USB Vorlo on port NAME" (the first found name).
std::string discovery_title(const AgentConfig& config, const DeviceLink& link);

// A port that did not open, and why.
struct OpenFailure {
    std::string name;
    platform::SerialError::Kind kind;
    std::string message;
};

// Closes the ports of the previous connection, then opens every name of
// link.foundser in order into link.comm_ser ("Started serial at NAME").
// numberofdevice counts every name, opened or not; a port that fails to open
// is skipped without a message, and returned with its reason.
std::vector<OpenFailure> open_ports(DeviceLink& link, platform::SerialSystem& serial);

}  // namespace vorlo::agent

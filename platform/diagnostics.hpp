#pragma once
// What the diagnostics report asks the system itself: which system and user
// the program runs as, and what the system can tell about a serial port that
// did not open. Every call is quick and never waits on a device; what the
// system cannot tell comes back empty.
#include <string>
#include <vector>

#include "platform/serial_port.hpp"

namespace vorlo::platform {

struct SystemIdentity {
    std::string system;        // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
    std::string architecture;  // the machine's: "x86_64", "x64", "ARM64"
    bool elevated = false;     // root, or an elevated administrator token
    std::string rights;        // how `elevated` was told, e.g. "root (uid 0)", "not elevated"
    // Linux: the user's groups by name; Windows: the well-known groups that
    // matter here ("Administrators" when the account is one).
    std::vector<std::string> groups;
    std::string host_name;  // the local host name; empty when the system does not say
};

SystemIdentity system_identity();

// Why `port` may have failed to open with `kind`, and what to do, in plain
// sentences for the report: on Linux the udev rule or the group that grants
// access and the programs that hold it; on Windows whether a Vorlo program
// holds it. Empty when there is nothing to add to the error's own message.
std::string port_open_advice(const PortInfo& port, SerialError::Kind kind);

}  // namespace vorlo::platform

#pragma once
// The firmware handshake: the version request and its reply.
#include <optional>
#include <string>
#include <string_view>

#include "agent/config/agent_config.hpp"
#include "agent/config/tray_host.hpp"
#include "agent/link/device_link.hpp"

namespace vorlo::agent {

// What one version reply says.
struct VersionReply {
    double version = 0;     // field 2
    int editioncode = 0;    // field 3 when it is a whole number, else 0
    bool has_code = false;  // field 3 was a whole number
};

// Reads a reply line ("x-1.6-2\r\n"). Nothing when field 2 is missing or is
// no decimal number.
std::optional<VersionReply> parse_version_reply(std::string_view line);

// Edition label for a code: 2 "TFT KALO", 1 "TFT SERA", 4 "OLED TAMSO",
// anything else "TFT MENDI".
std::string edition_label(int editioncode);

enum class HandshakeResult {
    Known,     // link.hwver is in 1.0..3.0 (also when it already was)
    NoPorts,   // nothing open to ask
    PortGone,  // a port went away (hang-up or I/O error): back to discovery
};

// Runs handshake passes over link.comm_ser while link.hwver is outside
// 1.0..3.0. Sets hwver, editioncode, submodel, the tray title and (models 2
// and 3) connectstatus from each reply. A failed pass prints "Retrying"; a
// new pass follows at once, except when a port has gone away, which returns
// PortGone so that the caller goes back to discovery instead of spinning.
HandshakeResult request_version(const AgentConfig& config, DeviceLink& link, TrayHost& tray);

}  // namespace vorlo::agent

#pragma once
// The firmware handshake: the version request and its reply.
#include <optional>
#include <string>
#include <string_view>

#include "agent/config/agent_config.hpp"
#include "agent/config/tray_host.hpp"
#include "agent/link/device_link.hpp"
#include "platform/clock.hpp"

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

// Seconds between two handshake passes that leave no version in 1.0..3.0.
inline constexpr double kHandshakePause = 1.0;

// Line printed when a port is left out as no display.
std::string not_a_display_line(const std::string& name);

enum class HandshakeResult {
    Known,     // link.hwver is in 1.0..3.0 (also when it already was)
    NoPorts,   // nothing open to ask
    PortGone,  // a port went away (hang-up or I/O error): back to discovery
};

// Runs handshake passes over link.comm_ser while link.hwver is outside
// 1.0..3.0. Each pass asks every port once, in order; a port that fails
// prints "Retrying" and the pass goes on with the next port. Sets hwver,
// editioncode, submodel, the tray title and (models 2 and 3) connectstatus
// from each reply, so the last port that answered decides.
//
// A port that failed in a pass in which another port gave a version in range
// is no display: it is closed, taken out of comm_ser, foundser and
// numberofdevice, and its name goes to link.foreign (discovery leaves it out
// until it disappears). Ports that went away (hang-up, I/O error) are not
// judged so.
//
// A pass that leaves no version in range is followed by a pause of
// kHandshakePause on `clock` and a new pass, except when a port has gone
// away, which returns PortGone so that the caller goes back to discovery.
HandshakeResult request_version(const AgentConfig& config, DeviceLink& link, TrayHost& tray,
                                platform::Clock& clock);

}  // namespace vorlo::agent

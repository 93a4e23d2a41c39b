#include "agent/link/handshake.hpp"

#include <limits>
#include <vector>

#include "common/console.hpp"
#include "common/protocol.hpp"
#include "common/version.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

namespace {

// Field `index` (counted from 1) of `line` split at every "-"; nothing when
// the line has fewer fields.
std::optional<std::string_view> field(std::string_view line, int index) {
    for (int i = 1; i < index; ++i) {
        const std::size_t dash = line.find('-');
        if (dash == std::string_view::npos) {
            return std::nullopt;
        }
        line.remove_prefix(dash + 1);
    }
    return line.substr(0, line.find('-'));
}

const char* edition_line(int editioncode) {
    switch (editioncode) {
        case 2:
            return "KALO version";
        case 1:
            return "SERA version";
        case 4:
            return "TAMSO OLED";
        default:
            return "MENDI version";
    }
}

// A port that has gone away: asking it again at once would only spin.
bool port_gone(const platform::SerialError& e) {
    using Kind = platform::SerialError::Kind;
    return e.kind() == Kind::HangUp || e.kind() == Kind::Io;
}

struct BadReply : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

std::optional<VersionReply> parse_version_reply(std::string_view line) {
    const auto version_field = field(line, 2);
    if (!version_field) {
        return std::nullopt;
    }
    const auto version = parse_decimal(*version_field);
    if (!version) {
        return std::nullopt;
    }
    VersionReply reply;
    reply.version = *version;
    if (const auto code_field = field(line, 3)) {
        const auto code = parse_whole(*code_field);
        if (code && *code >= std::numeric_limits<int>::min() &&
            *code <= std::numeric_limits<int>::max()) {
            reply.editioncode = static_cast<int>(*code);
            reply.has_code = true;
        }
    }
    return reply;
}

std::string edition_label(int editioncode) {
    switch (editioncode) {
        case 2:
            return "TFT KALO";
        case 1:
            return "TFT SERA";
        case 4:
            return "OLED TAMSO";
        default:
            return "TFT MENDI";
    }
}

std::string not_a_display_line(const std::string& name) {
    return "No display on " + name + ", leaving it out until it is unplugged";
}

namespace {

// Asks one port for its version and takes what it says into `link`, the tray
// title and the status line. Throws on a failure of the port or the reply.
// Returns the version the port gave.
double ask_port(const AgentConfig& config, DeviceLink& link, TrayHost& tray,
                platform::SerialPort& port) {
    const std::string& name = port.name();
    port.write(kVersionRequest);
    const std::string line = port.read_line();
    check_reply_ascii(line);
    const auto reply = parse_version_reply(line);
    if (!reply) {
        throw BadReply("no version in the reply");
    }
    link.hwver.store(reply->version);
    link.editioncode.store(reply->editioncode);
    if (reply->has_code) {
        console_line(std::to_string(reply->editioncode));
    }
    const std::string submodel = edition_label(reply->editioncode);
    console_line(edition_line(reply->editioncode));
    link.submodel.store(submodel);
    const std::string version = version_text(reply->version);
    console_line("Hardware Version : " + version);
    const std::string found = "(FW=" + version + " " + submodel + ") on port " + name;
    tray.set_title("Found USB Vorlo " + found);
    if (config.model == 2 || config.model == 3) {
        link.connectstatus.store("Found product(s) " + found);
    }
    return reply->version;
}

// Closes the ports at `indexes` (ascending) and takes them out of the devices;
// their names are remembered so that later connections leave them out too.
void leave_out(DeviceLink& link, const std::vector<std::size_t>& indexes) {
    for (const std::size_t i : indexes) {
        const std::string& name = link.comm_ser[i]->name();
        console_line(not_a_display_line(name));
        std::erase(link.foundser, name);
        link.foreign.push_back(name);
        link.numberofdevice.fetch_sub(1);
    }
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        link.comm_ser.erase(link.comm_ser.begin() + static_cast<std::ptrdiff_t>(*it));  // closes it
    }
}

}  // namespace

HandshakeResult request_version(const AgentConfig& config, DeviceLink& link, TrayHost& tray,
                                platform::Clock& clock) {
    while (!version_in_range(link.hwver.load())) {
        if (link.comm_ser.empty()) {
            return HandshakeResult::NoPorts;
        }
        // Every pass asks every port once: a port that fails does not keep
        // the ports after it from being asked.
        bool gone = false;
        bool display_answered = false;
        std::vector<std::size_t> failed;
        for (std::size_t i = 0; i < link.comm_ser.size(); ++i) {
            platform::SerialPort& port = *link.comm_ser[i];
            console_line("Sending version request to " + port.name());
            try {
                if (version_in_range(ask_port(config, link, tray, port))) {
                    display_answered = true;
                }
            } catch (const platform::SerialError& e) {
                console_line("Retrying");
                if (port_gone(e)) {
                    gone = true;
                } else {
                    failed.push_back(i);
                }
            } catch (const std::exception&) {
                console_line("Retrying");
                failed.push_back(i);
            }
        }
        // A port that failed while another one answered as a display does is
        // some other device on the same kind of adapter.
        if (display_answered) {
            leave_out(link, failed);
        }
        if (version_in_range(link.hwver.load())) {
            break;
        }
        if (gone) {
            return HandshakeResult::PortGone;
        }
        // A device that answers at once but not usefully must not make the
        // handshake spin; one that is still starting answers well within this.
        clock.sleep(kHandshakePause);
    }
    return HandshakeResult::Known;
}

}  // namespace vorlo::agent

/*
 * Finds the serial ports that belong to the configured model and opens them. getport fills
 * `foundser` in the shared DeviceLink, either with the fixed port from the settings or by scanning
 * until something matches. discovery_title and open_ports then work from that list, so getport has
 * to run first. open_ports turns the names into the open ports of `comm_ser` and returns the
 * failures for the caller to report. Names in `foreign` are passed over while scanning.
 */
#include "agent/link/discovery.hpp"

#include <algorithm>
#include <array>

#include "common/console.hpp"
#include "common/usb_chip.hpp"

namespace vorlo::agent {

namespace {

struct MatchRule {
    std::array<std::string_view, 3> names;  // empty entries are unused
    bool announce;                          // print "Found in NAME" for each port taken
};

// The rules are static, so the returned pointer stays valid. A model without a rule gives nullptr,
// which port_matches treats as no match.
const MatchRule* rule_for(int model) {
    static const MatchRule chip_alone{{"CP210", "", ""}, false};
    static const MatchRule tft{{"CP210", "CH340", "CH9102"}, true};
    static const MatchRule ch340{{"CH340", "CH9102", "USB Serial"}, true};
    switch (model) {
        case 1:
        case 4:
            return &chip_alone;
        case 3:
            return &tft;
        case 2:
        case 5:
        case 6:
        case 7:
            return &ch340;
        default:
            return nullptr;
    }
}

bool is_foreign(const DeviceLink& link, const std::string& name) {
    return std::find(link.foreign.begin(), link.foreign.end(), name) != link.foreign.end();
}

// A port that is no longer listed has been unplugged: should it come back, it
// is asked again.
void forget_unlisted(std::vector<std::string>& foreign,
                     const std::vector<platform::PortInfo>& ports) {
    std::erase_if(foreign, [&ports](const std::string& name) {
        return std::none_of(ports.begin(), ports.end(),
                            [&name](const platform::PortInfo& p) { return p.name == name; });
    });
}

}  // namespace

bool port_matches(int model, std::string_view description) {
    const MatchRule* rule = rule_for(model);
    if (!rule) {
        return false;
    }
    for (std::string_view name : rule->names) {
        // Names are matched as case-sensitive substrings. Unused entries must be skipped, because
        // an empty text is found in every description: without the test, models 1 and 4 would take
        // any port.
        if (!name.empty() && description.find(name) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The description is tried first. If it holds none of the model's names, the word derived from the
// USB vendor and product ids is put through the same rule.
bool port_matches(int model, const platform::PortInfo& port) {
    if (port_matches(model, port.description)) {
        return true;
    }
    const std::string_view chip = usb_chip_word(port.usb_vendor, port.usb_product);
    return !chip.empty() && port_matches(model, chip);
}

// Returns a reference to `link.foundser` itself, so the result changes with the next call, which
// clears the list first.
const std::vector<std::string>& getport(const AgentConfig& config, DeviceLink& link,
                                        platform::SerialSystem& serial, platform::Clock& clock) {
    link.foundser.clear();
    // A fixed port is taken as given: it is neither looked up among the listed ports nor checked
    // against the model or `foreign`.
    if (!config.custom_comm.empty()) {
        console_line("Using custom port " + config.custom_comm);
        link.foundser.push_back(config.custom_comm);
        return link.foundser;
    }
    const MatchRule* rule = rule_for(config.model);
    for (;;) {
        console_line("Loop getport");
        std::vector<platform::PortInfo> ports;
        try {
            ports = serial.enumerate();
            // Reached only when enumeration succeeded. After a failure `ports` is empty, and
            // running this would wipe every name from `foreign`.
            forget_unlisted(link.foreign, ports);
        } catch (const std::exception& e) {
            // An enumeration that fails finds nothing this time; scan again.
            console_line(std::string("Port enumeration failed: ") + e.what());
        }
        for (const auto& port : ports) {
            if (is_foreign(link, port.name)) {
                continue;  // not a display (found by the handshake)
            }
            if (port_matches(config.model, port)) {
                if (rule && rule->announce) {
                    console_line("Found in " + port.name);
                }
                link.foundser.push_back(port.name);
            }
        }
        // One match ends the search. Ports matching in the same scan are all kept, but a device
        // plugged in later is not waited for.
        if (!link.foundser.empty()) {
            return link.foundser;
        }
        clock.sleep(kScanPause);
    }
}

std::string discovery_title(const AgentConfig& config, const DeviceLink& link) {
    const std::string first = link.foundser.empty() ? std::string() : link.foundser.front();
    if (!config.custom_comm.empty()) {
        return "Using custom port " + first;
    }
    return "Found USB Vorlo on port " + first;
}

// The old ports are closed first, since the same names may be about to be opened again. Every name
// counts as a device, opened or not: with three names of which the second fails, `numberofdevice`
// is 3, `comm_ser` holds two ports and one failure is returned. An index in `comm_ser` therefore
// need not match the one in `foundser`.
std::vector<OpenFailure> open_ports(DeviceLink& link, platform::SerialSystem& serial) {
    link.comm_ser.clear();
    link.numberofdevice.store(0);
    std::vector<OpenFailure> failures;
    for (const auto& name : link.foundser) {
        link.numberofdevice.fetch_add(1);
        try {
            link.comm_ser.push_back(serial.open(name));
        } catch (const platform::SerialError& e) {
            // Skipped without a message; it still counts as a device.
            failures.push_back({name, e.kind(), e.what()});
            // One port that fails does not stop the rest from being tried.
            continue;
        } catch (const std::exception& e) {
            // Other exceptions carry no kind, so they are recorded as Open; the caller compares
            // name and kind to avoid repeating a reason.
            failures.push_back({name, platform::SerialError::Kind::Open, e.what()});
            continue;
        }
        console_line("Started serial at " + name);
    }
    return failures;
}

}  // namespace vorlo::agent

#pragma once
// The port list of VORLO_SERIAL_PORTS, read the same on every system.
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::platform {

// Entries of a port list "NAME|DESCRIPTION;NAME|DESCRIPTION" in order. White
// space around names and descriptions is dropped; empty entries and entries
// with an empty name are skipped; an entry without "|" has an empty description.
inline std::vector<PortInfo> parse_port_list(std::string_view list) {
    std::vector<PortInfo> ports;
    while (true) {
        const std::size_t semi = list.find(';');
        const std::string_view entry = list.substr(0, semi);
        const std::size_t bar = entry.find('|');
        const std::string_view name = trim(entry.substr(0, bar));
        const std::string_view description =
            bar == std::string_view::npos ? std::string_view{} : trim(entry.substr(bar + 1));
        if (!name.empty()) {
            ports.push_back(PortInfo{std::string(name), std::string(description)});
        }
        if (semi == std::string_view::npos) {
            break;
        }
        list.remove_prefix(semi + 1);
    }
    return ports;
}

}  // namespace vorlo::platform

/*
 * Runs the start-up steps that read the settings files and make the first port search, passing one
 * config through them.
 */
#include "agent/core/startup.hpp"

#include "agent/link/discovery.hpp"

namespace vorlo::agent {

std::string read_startup_settings(AgentConfig& config, DisplayState& display,
                                  const ReleaseCheck& release_check,
                                  const std::filesystem::path& folder) {
    read_clientconfig(config, folder);
    // Called after read_clientconfig, so the check gets the model as that step left it.
    std::string message = release_check(config.model);
    read_display_mode(display, folder);
    read_custom_port(config, folder);
    read_timezone(config, folder);
    return message;
}

void first_discovery(const AgentConfig& config, DeviceLink& link, TrayHost& tray,
                     platform::SerialSystem& serial, platform::Clock& clock) {
    // Set before getport, which can block through many scans.
    tray.set_title("Searching for USB Vorlo");
    getport(config, link, serial, clock);
    tray.set_title(discovery_title(config, link));
}

}  // namespace vorlo::agent

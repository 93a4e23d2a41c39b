#pragma once
// The main thread's start-up steps that need no tray drawing: the settings
// files with the release check between them, and the first port discovery.
// agent/main.cpp runs them in order around the tray icon.
#include <filesystem>
#include <functional>
#include <string>

#include "agent/config/tray_host.hpp"
#include "agent/core/settings.hpp"
#include "agent/link/device_link.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

// Returns the release message for a model; prints its own console lines.
using ReleaseCheck = std::function<std::string(int model)>;

// Start-up steps 3 to 8: "clientconfig.ini", the release check, then
// "display_mode.txt", "custom_port.txt" and "timezone.txt" from `folder`.
// Returns the release message.
std::string read_startup_settings(AgentConfig& config, DisplayState& display,
                                  const ReleaseCheck& release_check,
                                  const std::filesystem::path& folder = ".");

// Start-up steps 10 (second title) to 12: "Searching for USB Vorlo", the
// first discovery (blocks until a port is known), then the title that names
// the first port found.
void first_discovery(const AgentConfig& config, DeviceLink& link, TrayHost& tray,
                     platform::SerialSystem& serial, platform::Clock& clock);

}  // namespace vorlo::agent

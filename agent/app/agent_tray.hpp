#pragma once
// What the agent's entry point needs of a system's tray host: the calls of
// TrayHost (from any thread), then showing the icon and running the tray loop
// on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "agent/config/tray_host.hpp"
#include "agent/tray/menu_entry.hpp"

namespace vorlo::agent {

class AgentTray : public TrayHost {
  public:
    // Makes the icon visible (after the first discovery).
    virtual void show() = 0;
    // Serves the menu until the loop is stopped; returns the loop's status.
    virtual int run() = 0;
};

// How the icon looks at start: its name, its title (tooltip) and the image
// file, which may be missing or unreadable (the host then draws its own).
struct TrayLook {
    std::string name;
    std::string title;
    std::string image_path;
};

// Creates the system's tray host for `menu`, which outlives it. Called on the
// main thread once the settings files have been read.
using MakeTray =
    std::function<std::unique_ptr<AgentTray>(const TrayLook& look, const tray::Menu& menu)>;

// The console line when the tray image cannot be read.
std::string tray_image_failed_line(const std::string& path, const std::string& reason);

}  // namespace vorlo::agent

#pragma once
// What the agent asks of its tray icon. Both calls may come from any thread and
// never block the caller: the tray carries them out on its own thread.
#include <string>

namespace vorlo::agent {

class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // Replaces the icon's title (tooltip).
    virtual void set_title(const std::string& title) = 0;
    // Re-evaluates every text function, enable test and mark test of the menu.
    virtual void request_menu_refresh() = 0;
};

}  // namespace vorlo::agent

#pragma once
// Quitting from the menu.

namespace vorlo::agent::tray {

// What quitting needs of the tray icon.
class TrayControl {
  public:
    virtual ~TrayControl() = default;
    virtual void hide() = 0;  // makes the icon invisible
    virtual void stop() = 0;  // stops the tray loop
};

// Hides the icon, stops the tray loop and ends the process at once with exit
// status 1: no waiting for the worker, no clean-up. A failure to hide or to
// stop is ignored.
[[noreturn]] void on_quit_callback(TrayControl& icon);

}  // namespace vorlo::agent::tray

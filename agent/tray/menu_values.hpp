#pragma once
// The values that the tray menu reads and writes. The menu keeps no state of
// its own: every text function, test and action works on these records.
#include <functional>
#include <string>

#include "agent/core/settings.hpp"
#include "agent/link/device_link.hpp"
#include "agent/measure/frame_rate.hpp"

namespace vorlo::agent::tray {

// Every reference must outlive the menu built from it.
struct MenuValues {
    DisplayState& display;             // written by the radio entries
    const DeviceLink& link;            // hwver, numberofdevice, connectstatus
    const FrameRateState& frame_rate;  // fps, for the frame-rate status line
    std::function<void()> save;        // updateFile for `display`; failures ignored
    std::string versionstring;         // release message, fixed when the menu is built
};

}  // namespace vorlo::agent::tray

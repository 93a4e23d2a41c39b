#pragma once
// The agent's start-up and life, the same on every system: the settings files,
// the release check, the menu, the tray icon (made by `make_tray`), the first
// discovery, the worker, then the tray loop on the calling (main) thread.
#include <string>

#include "agent/app/agent_tray.hpp"

namespace vorlo::agent {

// Never returns: when the tray loop ends, the process ends with the loop's
// status, without waiting for the worker. `log_note`, when not empty, is the
// second line of every tray title (where the console lines are written).
[[noreturn]] void run_agent(const MakeTray& make_tray, const std::string& log_note = {});

}  // namespace vorlo::agent

#pragma once
// What the agent does before start-up proper, the same on every system: the
// command line (--help, --version), standard streams that lead nowhere, and
// the one-agent-per-session claim.
#include <optional>
#include <string>

namespace vorlo::agent {

struct ProcessStart {
    // Set when the process ends here with this status (an answered or bad
    // command line, or a second agent in the session).
    std::optional<int> exit_status;
    // True when another agent runs in this session; the console line is printed.
    bool second_instance = false;
    // The tray title's second line, e.g. where the log file is; empty when the
    // console lines stay on standard output.
    std::string log_note;
};

// Called first thing in main. Never throws.
ProcessStart begin_agent_process(int argc, char** argv);

}  // namespace vorlo::agent

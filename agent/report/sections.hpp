#pragma once
// The sections of the diagnostics report, each a piece of Markdown made from
// what the agent's own parts read and say. Each runs as a bounded step of the
// report (report.hpp); none changes a file or holds a port past one version
// request.
#include <filesystem>
#include <string>
#include <vector>

#include "agent/config/agent_config.hpp"
#include "agent/report/bounded_step.hpp"
#include "platform/diagnostics.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent::report {

// Program, build and system.
std::string program_section(const platform::SystemIdentity& id);

// The settings files of `folder` as start-up reads them, into `config`, and
// wificonfig.ini (its password as a length only).
// `secret` receives the Wi-Fi password (empty when unread), for the report to
// make sure it appears nowhere.
std::string settings_section(const std::filesystem::path& folder, AgentConfig& config,
                             std::string& secret);

// The models whose discovery rule takes a port with this description, e.g.
// "1, 3, 4"; empty when none.
std::string matching_models(std::string_view description);

// What the report does with one port.
enum class PortAction {
    ask,        // open it and send one version request
    open_only,  // open and close it (no model's rule takes it: it is no display's)
    held,       // the running agent uses it: neither opened nor asked
};

// One port's lines: what the system lists, whether it opens now and the reply
// to one version request. Opens the port at most once, and only for `ask` and
// `open_only`.
std::string port_probe(platform::SerialSystem& serial, const platform::PortInfo& port,
                       PortAction action);

// Every port the system lists (and the fixed port), probed side by side; a
// probe that has not ended by `deadline` is reported as such.
std::string ports_section(platform::SerialSystem& serial, const AgentConfig& config,
                          bool agent_running, Deadline deadline);

// The sensor source: how it loaded, its nodes and one sweep.
std::string sensors_section(const AgentConfig& config, Deadline deadline);

// The system counters of one cycle, the interfaces and the chosen address.
std::string system_section(const std::string& host_name);

// The overlay's shared-memory section and the frame rate read from it.
std::string overlay_section();

// The release check with a fetch bounded by `timeout_s`.
std::string release_section(int model, double timeout_s);

// The last `count` lines of the agent's log file.
std::string log_section(const std::filesystem::path& log_file, std::size_t count = 50);

}  // namespace vorlo::agent::report

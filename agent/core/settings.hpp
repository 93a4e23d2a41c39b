#pragma once
// The agent's four settings files of the working directory: the readers that
// fill AgentConfig and DisplayState (agent/config/agent_config.hpp) at
// start-up, and the writer of the display choices.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "agent/config/agent_config.hpp"

namespace vorlo::agent {

// File names, relative to the working directory.
inline constexpr const char* clientconfig_path = "clientconfig.ini";
inline constexpr const char* writepath = "display_mode.txt";
inline constexpr const char* comm_path = "custom_port.txt";
inline constexpr const char* timezone_path = "timezone.txt";

// Start-up readers, in the order start-up calls them. Each reads its file
// from `folder` (the working directory in the program), prints its console
// lines and never throws: a missing or bad file leaves the defaults. A file
// that exists but cannot be read (a directory, a FIFO, no permission) is
// reported as "An error occurred: <path>: cannot read: <reason>"; a missing
// one-line file is silent.
void read_clientconfig(AgentConfig& config, const std::filesystem::path& folder = ".");
void read_display_mode(DisplayState& state, const std::filesystem::path& folder = ".");
void read_custom_port(AgentConfig& config, const std::filesystem::path& folder = ".");
void read_timezone(AgentConfig& config, const std::filesystem::path& folder = ".");

// The line that "display_mode.txt" holds for `state`: the four saved fields
// joined by "-", no line terminator ("1-1-1-1" for the defaults).
std::string display_mode_line(const DisplayState& state);

// Saves `state` to "display_mode.txt" in `folder`. The file is replaced
// atomically (a temporary file in the same folder, then a rename), so it is
// never left empty or half written; a link is written through and the file's
// mode is kept. A file the user made read-only is not rewritten, which is said
// once on the console. A save that fails otherwise (after the replacement's
// own short retries while another program holds the file) is said once too,
// "<path> could not be written; display choices are not saved", and again
// after a save has succeeded in between; the values in memory stay.
// Called on the tray thread after menu choices.
void updateFile(const DisplayState& state, const std::filesystem::path& folder = ".");

// The same with the file replacement given (platform::replace_file in the
// program): true when the file now holds the content.
using FileReplacer = std::function<bool(const std::filesystem::path&, std::string_view)>;
void updateFile(const DisplayState& state, const std::filesystem::path& folder,
                const FileReplacer& replace);

}  // namespace vorlo::agent

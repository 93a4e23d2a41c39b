#pragma once
// The agent's settings: the fixed configuration (AgentConfig), the user's
// display choices (DisplayState), the model table, and the four settings
// files of the working directory.
//
// Threads: AgentConfig is filled on the main thread during start-up, before
// the worker exists, and is only read afterwards, so its fields are plain.
// DisplayState is shared by the tray thread and the worker: every field is a
// single atomic, read and replaced on its own; the last write wins.
#include <atomic>
#include <filesystem>
#include <string>

namespace vorlo::agent {

// File names, relative to the working directory.
inline constexpr const char* clientconfig_path = "clientconfig.ini";
inline constexpr const char* writepath = "display_mode.txt";
inline constexpr const char* comm_path = "custom_port.txt";
inline constexpr const char* timezone_path = "timezone.txt";

// Values fixed at start-up; read by every thread afterwards, written by none.
struct AgentConfig {
    int model = 3;                // 1 to 7, selects a ModelRow
    int disk1_offset = 0;         // position (from 0) of the first storage device shown
    int disk2_offset = 1;         // position of the second storage device shown
    int gpu1_offset = 0;          // read and kept; no effect
    int gpu2_offset = 1;          // read and kept; no effect
    bool synchronous_gpu = true;  // model 3 devices get the per-GPU frame
    std::string custom_comm;      // fixed port name; empty: automatic discovery
    int mytimezone = 7;           // hour offset carried by device 1's status frame
};

// The user's display choices, shared by the tray thread and the worker.
struct DisplayState {
    std::atomic<int> currentdisplaymode{1};  // mode of the first device; saved, field 1
    std::atomic<int> currentmode{1};         // leading mode of every status frame; saved, field 2
    std::atomic<int> currentdisplaytemp{1};  // 1 Celsius, 2 Fahrenheit; saved, field 3
    std::atomic<int> currentdisplayrotation{
        1};  // 1 off, 2 "On (All)", 3 "On (No Gauge)"; saved, field 4
    std::atomic<int> currentdisplayrotationtime{10};  // seconds between rotation steps; not saved
    std::atomic<int> currentdisplaymode_2{1};         // mode of the second device; not saved
};

// Which automatic rotation a model runs.
enum class RotationKind { None, Tft, Oled };

// One row of the model table.
struct ModelRow {
    int model;
    const char* menu_prefix;  // first words of the menu's title line
    const char* serialtype;   // USB chip family looked for in port descriptions
    RotationKind rotation;
    const char* howto_path;  // how-to page on the release server
};

// The row of `model`, or nullptr when the model is outside 1 to 7.
const ModelRow* model_row(int model);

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
// once on the console; other failures are ignored, silently.
// Called on the tray thread after menu choices.
void updateFile(const DisplayState& state, const std::filesystem::path& folder = ".");

}  // namespace vorlo::agent

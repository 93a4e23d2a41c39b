#pragma once
// The frames the agent sends while it runs: the status frame in its four
// variants, the older status frame for firmware below 1.2, the per-core and
// the per-GPU frame. The device parses them by character position, so widths,
// space fill, cuts and separators are the protocol. Widths count characters;
// the text is UTF-8, so a non-ASCII name makes a frame longer in bytes.
// Nothing here writes to a port.
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/config/agent_config.hpp"
#include "agent/link/cycle_values.hpp"
#include "agent/measure/sensor_snapshot.hpp"
#include "agent/measure/system_sample.hpp"

namespace vorlo::agent {

// A frame that cannot be built (a failure of the exchange).
class FrameError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The records a status frame reads. Each DisplayState field is read once, as
// one value, when its frame is built.
struct FrameSources {
    const CycleValues& values;
    const SensorSnapshot& snapshot;
    const SystemSample& sample;
    const DisplayState& display;
    const AgentConfig& config;
};

// Date-time field: "%H%M%d%m%Y" followed by the weekday digit, Monday 0 to
// Sunday 6 (13 characters for years 1000 to 9999).
std::string datetime_field(const std::tm& today);

// CPU name field text by cleanup chain 1 (device 1), 2 (device 2) or 3
// (devices 3 and 4): the chain's replacements, the cut before the first "@",
// the cut to 24 characters and the right pad to 25. Throws FrameError for any
// other chain.
std::string clean_cpu_name(std::string_view cpuname, int chain);

// Status frame for device index 0 to 3 (device 1 to 4): 249, 216, 186 and 186
// characters when every field is within its width. Throws FrameError for any
// other index.
std::string build_status_frame(const FrameSources& src, int index);

// Older status frame (firmware below 1.2): "%", fields 1 to 10 of device 1's
// frame, "@": 63 characters.
std::string build_older_frame(const FrameSources& src);

// Per-core entries: 14 characters for each of the first 8 slots in table
// order; a slot without a clock or temperature reading is left out.
std::string build_core_entries(const std::vector<CoreSlot>& core_data);
// Per-core frame: "!*", the entries, "@".
std::string build_core_frame(std::string_view core_entries);

// Per-GPU entries: 31 characters for each slot whose temperature is above 0,
// in table order, at most 8.
std::string build_gpu_entries(const std::vector<GpuSlot>& gpu_data);
// Per-GPU frame: "!$", the count field " 1" (always), the entries, "@".
std::string build_gpu_frame(std::string_view gpu_entries);

}  // namespace vorlo::agent

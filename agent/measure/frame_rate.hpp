#pragma once
// Frame-rate probe over the shared-memory section that the overlay program
// publishes, and the hold rule that bridges one probe without a measurement.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/shared_memory.hpp"

namespace vorlo::agent {

struct FrameRateState {
    // -1 section not found, 0 no new measurement, above 0 frames per second.
    // Written by the worker, read by the tray's status text: one atomic value.
    std::atomic<double> fps{0.0};
    double last_fps = 0;     // worker only
    bool dirty_fps = false;  // worker only: a held value has been used
    // Last dwTime0 counted per process id (worker only).
    std::unordered_map<std::uint32_t, std::uint32_t> last_dwTime0s;
    // Worker only: the last look found no section, and when it was made
    // (monotonic seconds).
    bool section_missing = false;
    double looked_at = 0;
};

// While the section is missing it is looked for at most this often (seconds).
inline constexpr double kFpsLookInterval = 1.0;

// Size of the first view the probe maps, in bytes.
inline constexpr std::size_t kFpsViewSize = 4'485'160;

// The probe over a view of the section: -1 for a foreign or old header, else
// the rate of the last entry with a new period, or 0. Updates `last_dwTime0s`.
double read_fps_section(const platform::SharedView& view,
                        std::unordered_map<std::uint32_t, std::uint32_t>& last_dwTime0s);
double read_fps_section(std::span<const std::uint8_t> bytes,
                        std::unordered_map<std::uint32_t, std::uint32_t>& last_dwTime0s);

// Maps the section (missing: -1), re-maps it when the header needs more, and
// runs read_fps_section. Updates `last_dwTime0s` and `section_missing` only.
double get_fps(FrameRateState& state, platform::SharedMemory& section);

// The frame-rate update of a cycle: get_fps followed by the hold rule on
// `fps`, `last_fps` and `dirty_fps`.
void update_fps(FrameRateState& state, platform::SharedMemory& section);

// The same as the cycle runs it, at monotonic time `now` (seconds): while the
// section is missing, a probe within kFpsLookInterval of the previous look does
// not look again and counts as missing (-1). A section that exists is probed
// every time; one that appears is found at the first update a second or more
// after the previous look.
void update_fps(FrameRateState& state, platform::SharedMemory& section, double now);

// Applies the hold rule to a raw probe value (the second half of update_fps).
void apply_fps_hold(FrameRateState& state, double probe);

// The tray's frame-rate status text for a value of `fps`.
std::string fps_status_text(double fps);

// Text function for the menu's frame-rate status line: reads `state.fps` each
// time it is called. `v` is ignored.
std::function<std::string()> fpsstatus(const FrameRateState& state, int v = 0);

}  // namespace vorlo::agent

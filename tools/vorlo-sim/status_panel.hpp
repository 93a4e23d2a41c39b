#pragma once
// The readable panel for people: what one device was last told to show.
#include <optional>
#include <string>

#include "tools/vorlo-sim/frame_decoder.hpp"

namespace vorlo::sim {

struct PanelState {
    std::optional<DecodedFrame> status;    // the last status or older frame
    std::optional<DecodedFrame> core;      // the last per-core frame
    std::optional<DecodedFrame> gpu;       // the last per-GPU frame
    std::optional<DecodedFrame> settings;  // the last settings frame (password not shown)
    std::size_t status_frames = 0;         // status frames received so far
};

// A block of plain text lines (each ending in "\n") for one port.
std::string render_panel(int port, const PanelState& state);

// "HHMMDDMMYYYYW" (W: Monday 0 .. Sunday 6) as "14:05 03.03.2025 Monday"; other text as is.
std::string describe_datetime(const std::string& field);

}  // namespace vorlo::sim

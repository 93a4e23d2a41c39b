#pragma once
// Finds the frames that the programs send in the byte stream of one port and
// decodes them field by field.
//
// Frames carry no line end and names may hold "#" or "@", so a frame is
// delimited by its layout: numbers run to the next separator, name fields have
// their fixed widths, and the frame ends at the "@" that completes the layout.
// Positions count characters (UTF-8 code points).
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlo::sim {

enum class FrameKind { Version, Status, Older, Core, Gpu, Settings, Unknown };

// "version", "status", "older", "core", "gpu", "settings", "unknown".
std::string_view kind_name(FrameKind kind);

struct DecodedFrame {
    FrameKind kind = FrameKind::Unknown;
    std::string variant;     // status: "device1", "device2", "device3_4"; older: "older"
    std::string raw;         // the frame's bytes exactly as received
    std::size_t length = 0;  // characters
    // Field values by the frame table's names, in frame order: numbers as integers,
    // texts without their trailing pad spaces; a number field that is no integer keeps
    // its text and sets `error`.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    std::string error;  // empty when every field decoded
};

struct ScanResult {
    // NeedMore: no complete frame at the start of the buffer yet (nothing consumed).
    // Frame: `consumed` bytes at the start of the buffer make up `frame`.
    enum class Status { NeedMore, Frame } status = Status::NeedMore;
    std::size_t consumed = 0;
    DecodedFrame frame;
};

// Looks for one frame at the start of `buffer`. Bytes that start no known frame come
// back as one frame of kind Unknown, up to the next "!" or "%".
ScanResult scan_frame(std::string_view buffer);

// Decodes a whole frame text (tests build frames by hand); a text that holds no complete
// frame, or more than one, gives kind Unknown with an error.
DecodedFrame decode_frame(std::string_view text);

}  // namespace vorlo::sim

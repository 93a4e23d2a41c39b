#pragma once
// The --json output: one object per line for each received frame, reply and hang-up.
#include <string>
#include <string_view>

#include "tools/vorlo-sim/frame_decoder.hpp"
#include "tools/vorlo-sim/reply_script.hpp"

namespace vorlo::sim {

// {"port":0,"kind":"status","variant":"device1","length":249,"bytes":249,"raw":...,
//  "fields":{...}} (+ "error" when a field did not decode). No line end.
std::string frame_json(int port, const DecodedFrame& frame);
// {"port":0,"kind":"reply","to":"status","lines":["N","ACK"]}: the lines actually sent.
std::string reply_json(int port, std::string_view to, const Reply& sent);
// {"port":0,"kind":"hangup"}
std::string hangup_json(int port);

}  // namespace vorlo::sim

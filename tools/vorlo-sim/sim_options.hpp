#pragma once
// The command line of vorlo-sim (docs/sim.md).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/vorlo-sim/reply_script.hpp"

namespace vorlo::sim {

struct SimOptions {
    int ports = 1;                   // number of emulated devices
    std::vector<std::string> links;  // symlink per port, in port order
    std::string version_line = "VORLO3-1.6-2";
    // Replaces the version line when given: a script like the others, per version request.
    std::optional<ReplyScript> version_replies;
    ReplyScript status_replies = ReplyScript::parse("ACK");
    ReplyScript core_replies = ReplyScript::parse("ACK");
    ReplyScript gpu_replies = ReplyScript::parse("ACK");
    Reply config_reply = sim::config_reply("");
    std::optional<std::size_t> hangup_after;  // frames per plug-in, then hang up
    std::optional<double> replug_after;       // seconds after a hang-up, then plug back
    bool json = false;
    bool panel = false;
    bool quiet = false;
};

// Parses the arguments after the program name; "--name value" and "--name=value" both
// work. Throws std::invalid_argument with a message for the user.
SimOptions parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace vorlo::sim

/*
 * Builds one JSON object per event and returns it as compact text without a line end, which the
 * caller adds. Keys come out in the order of the assignments, because ordered_json keeps insertion
 * order.
 */
#include "tools/vorlo-sim/frame_json.hpp"

namespace vorlo::sim {
namespace {

// Invalid UTF-8 (a frame cut in the middle of a character) is shown as U+FFFD.
std::string dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string frame_json(int port, const DecodedFrame& frame) {
    nlohmann::ordered_json j;
    j["port"] = port;
    j["kind"] = std::string(kind_name(frame.kind));
    if (!frame.variant.empty()) {
        j["variant"] = frame.variant;
    }
    j["length"] = frame.length;
    // Differs from `length` as soon as a character takes several bytes: "é" adds 1 to `length` and
    // 2 here.
    j["bytes"] = frame.raw.size();
    j["raw"] = frame.raw;
    if (!frame.fields.empty()) {
        j["fields"] = frame.fields;
    }
    if (!frame.error.empty()) {
        j["error"] = frame.error;
    }
    return dump(j);
}

std::string reply_json(int port, std::string_view to, const Reply& sent) {
    nlohmann::ordered_json j;
    j["port"] = port;
    j["kind"] = "reply";
    j["to"] = std::string(to);
    auto lines = nlohmann::ordered_json::array();
    for (const auto& step : sent) {
        // A hang-up step in `sent` gets no entry; it is reported by hangup_json.
        if (step.type == ReplyStep::Type::Line) {
            lines.push_back(step.text);
        }
    }
    j["lines"] = std::move(lines);
    return dump(j);
}

std::string hangup_json(int port) {
    nlohmann::ordered_json j;
    j["port"] = port;
    j["kind"] = "hangup";
    return dump(j);
}

}  // namespace vorlo::sim

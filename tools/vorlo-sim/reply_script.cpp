/*
 * Turns the reply lists of the command line into ReplyStep sequences once, at start-up, so a wrong
 * item is reported before a port exists and answering a frame is only a lookup. ReplyScript::parse
 * keeps one Reply per comma item, while config_reply flattens its whole list into a single Reply.
 * Both cut the text with split and build their lines with the same helper.
 */
#include "tools/vorlo-sim/reply_script.hpp"

#include <stdexcept>

#include "common/protocol.hpp"
#include "common/version.hpp"

namespace vorlo::sim {
namespace {

// Keeps empty parts: "a,,b" gives "a", "", "b", and an empty text gives one empty part, so the
// result has at least one element. The parts point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

constexpr std::string_view kTextPrefix = "text:";
constexpr std::string_view kCountPrefix = "count:";
constexpr std::string_view kChatterPrefix = "chatter:";

ReplyStep line(std::string_view text) {
    return {ReplyStep::Type::Line, std::string(text)};
}

[[noreturn]] void not_understood(std::string_view what, std::string_view item) {
    throw std::invalid_argument(std::string(what) + " \"" + std::string(item) +
                                "\" is not understood");
}

}  // namespace

ReplyScript ReplyScript::parse(std::string_view list) {
    ReplyScript script;
    for (std::string_view item : split(list, ',')) {
        Reply reply;
        for (std::string_view step : split(item, '+')) {
            if (step == "ACK" || step == "OK" || step == "N") {
                reply.push_back(line(step));
            } else if (step.substr(0, kTextPrefix.size()) == kTextPrefix) {
                reply.push_back(line(step.substr(kTextPrefix.size())));
            } else if (step.substr(0, kChatterPrefix.size()) == kChatterPrefix) {
                reply.push_back(
                    {ReplyStep::Type::Chatter, std::string(step.substr(kChatterPrefix.size()))});
            } else if (step == "nonascii") {
                reply.push_back(line(kNonAsciiReply));
            } else if (step == "hangup") {
                reply.push_back({ReplyStep::Type::Hangup, ""});
            } else if (step != "silent") {
                // An empty step lands here too, so "ACK," is rejected rather than read as silence.
                not_understood("reply item", step);
            }
        }
        script.items_.push_back(std::move(reply));
    }
    return script;
}

// Relies on parse having stored at least one item. With two items, frames 0, 1, 2 and 3 get items
// 0, 1, 1 and 1.
const Reply& ReplyScript::reply_for(std::size_t frame_index) const {
    return items_[frame_index < items_.size() ? frame_index : items_.size() - 1];
}

Reply config_reply(std::string_view list) {
    Reply reply;
    // split would turn an empty list into one empty line, hence the check.
    if (!list.empty()) {
        for (std::string_view item : split(list, ',')) {
            if (item == "silent") {
                // Lines collected so far are still sent: "a,silent" gives the line "a" without the
                // acknowledgement.
                return reply;
            }
            if (item == "hangup") {
                reply.push_back({ReplyStep::Type::Hangup, ""});
                return reply;
            }
            if (item == "nonascii") {
                reply.push_back(line(kNonAsciiConfigLine));
            } else if (item.substr(0, kCountPrefix.size()) == kCountPrefix) {
                auto n = parse_whole(item.substr(kCountPrefix.size()));
                if (!n || *n < 0 || *n > 1000000) {
                    not_understood("settings line count", item);
                }
                for (long long i = 1; i <= *n; ++i) {
                    reply.push_back(line("CONFIG WAIT " + std::to_string(i)));
                }
            } else if (item.substr(0, kTextPrefix.size()) == kTextPrefix) {
                reply.push_back(line(item.substr(kTextPrefix.size())));
            } else {
                reply.push_back(line(item));
            }
        }
    }
    reply.push_back(line(kReplyConfigAck));
    return reply;
}

}  // namespace vorlo::sim

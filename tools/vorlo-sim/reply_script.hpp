#pragma once
// What the emulated device answers: reply scripts for the status, per-core and
// per-GPU frames, and the lines it sends for a settings frame.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::sim {

// One step of an answer: send a line (its text, without the "\r\n" that the port adds),
// unplug the port (nothing after a hang-up is sent), or go on sending the text as a
// line every few milliseconds until the next frame (a device that keeps talking).
struct ReplyStep {
    enum class Type { Line, Hangup, Chatter } type = Type::Line;
    std::string text;
    bool operator==(const ReplyStep&) const = default;
};

// The answer to one frame: its steps in order; empty means silence.
using Reply = std::vector<ReplyStep>;

// A comma-separated list of items, each a "+"-joined chain of ACK, OK, N, text:ANY,
// nonascii, silent, hangup, chatter:ANY. The n-th frame (from 0) gets item n; the last one repeats.
class ReplyScript {
  public:
    // Throws std::invalid_argument naming the item that is not understood.
    static ReplyScript parse(std::string_view list);
    const Reply& reply_for(std::size_t frame_index) const;
    std::size_t size() const { return items_.size(); }

  private:
    std::vector<Reply> items_;
};

// The answer to every settings frame: the lines of `list` (plain text or text:ANY,
// count:N, nonascii, silent, hangup), then "ACKCONFIG" unless silent or hangup ended it
// first. An empty list gives just "ACKCONFIG". Throws std::invalid_argument.
Reply config_reply(std::string_view list);

// The line that a "nonascii" item sends: it would acknowledge if its byte 0xC3 were allowed.
inline constexpr std::string_view kNonAsciiReply = "ACK\xC3";
inline constexpr std::string_view kNonAsciiConfigLine = "CONFIG\xC3";

}  // namespace vorlo::sim

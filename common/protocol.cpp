/*
 * Sorts device replies into taken and refused by substring search, and rejects lines with bytes
 * above 127. The tests keep no state and overlap: a settings acknowledgement also passes the plain
 * frame test.
 */
#include "common/protocol.hpp"

#include <cstdio>

namespace vorlo {

namespace {
bool holds(std::string_view line, std::string_view what) {
    return line.find(what) != std::string_view::npos;
}
}  // namespace

bool status_acknowledged(std::string_view line) {
    return holds(line, kReplyAck) || holds(line, kReplyOk);
}

bool status_refused(std::string_view line) {
    // Acknowledgement wins over the one-letter refusal text: "ACK N" is taken, "NAK" is refused.
    return !status_acknowledged(line) && holds(line, kReplyRefused);
}

bool frame_acknowledged(std::string_view line) {
    return holds(line, kReplyAck);
}

bool settings_acknowledged(std::string_view line) {
    return holds(line, kReplyConfigAck);
}

void check_reply_ascii(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, an uncast 0xC3 would be negative and never exceed 127.
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte > 127) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "reply is not ASCII: byte 0x%02X at position %zu", byte,
                          i);
            throw NonAsciiReply(buf);
        }
    }
}

}  // namespace vorlo

#pragma once
// Frame literals and the tests that the programs apply to device replies.
// Every reply test is a case-sensitive substring test.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorlo {

inline constexpr std::string_view kFrameStart = "!";
inline constexpr std::string_view kFrameEnd = "@";
inline constexpr std::string_view kSeparator = "#";

inline constexpr char kKindStatus = '%';
inline constexpr char kKindCore = '*';
inline constexpr char kKindGpu = '$';
inline constexpr char kKindVersion = '#';
inline constexpr char kKindSettings = '/';

inline constexpr std::string_view kVersionRequest = "!#@#@";

inline constexpr std::string_view kReplyAck = "ACK";
inline constexpr std::string_view kReplyOk = "OK";
inline constexpr std::string_view kReplyRefused = "N";
inline constexpr std::string_view kReplyConfigAck = "ACKCONFIG";

inline constexpr int kBaudRate = 115200;

// A status frame is taken when its reply holds "ACK" or "OK".
bool status_acknowledged(std::string_view line);
// A status frame is refused when its reply is not an acknowledgement and holds "N".
bool status_refused(std::string_view line);
// Per-core and per-GPU frames are taken only by a reply holding "ACK".
bool frame_acknowledged(std::string_view line);
// The settings frame is taken by a reply holding "ACKCONFIG".
bool settings_acknowledged(std::string_view line);

// Thrown when a reply line carries a byte above 127.
class NonAsciiReply : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replies are ASCII: throws NonAsciiReply naming the first byte above 127.
void check_reply_ascii(std::string_view line);

}  // namespace vorlo

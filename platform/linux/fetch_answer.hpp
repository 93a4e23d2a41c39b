#pragma once
// What the fetch helper (traylink-fetch) writes to its standard output, and
// how the agent reads it back. One answer per run:
//   "status <HTTP status>\n" followed by the body bytes, or
//   "error <description>\n" when no complete answer came.
#include <string>
#include <string_view>

#include "platform/https_client.hpp"

namespace vorlo::platform::linux_os {

// The longest first line an answer may have.
inline constexpr std::size_t kAnswerHeadLimit = 4096;

std::string encode_answer(const HttpsResponse& response);
std::string encode_failure(std::string_view description);

// The response in `answer`; throws HttpsError with the helper's description
// for a failure, and a description of its own for an answer it cannot read.
HttpsResponse decode_answer(std::string_view answer);

}  // namespace vorlo::platform::linux_os

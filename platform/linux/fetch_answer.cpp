/*
 * Carries a response or a failure through a byte stream as one head line and, for a response, the
 * body. Body bytes are written unescaped, which works because decoding splits at the first newline
 * only. A failure comes back as an exception.
 */
#include "platform/linux/fetch_answer.hpp"

#include <charconv>

namespace vorlo::platform::linux_os {

std::string encode_answer(const HttpsResponse& response) {
    std::string out = "status " + std::to_string(response.status) + "\n";
    out += response.body;
    return out;
}

std::string encode_failure(std::string_view description) {
    std::string out = "error ";
    // "error " takes 6 characters, so at most 4088 more put the newline at index 4094, inside the
    // 4096 that decode_answer accepts.
    for (const char c : description.substr(0, kAnswerHeadLimit - 8)) {
        out += c == '\n' ? ' ' : c;  // the description stays one line
    }
    out += '\n';
    return out;
}

HttpsResponse decode_answer(std::string_view answer) {
    const auto end = answer.find('\n');
    if (end == std::string_view::npos || end >= kAnswerHeadLimit) {
        throw HttpsError("the fetch helper gave no readable answer");
    }
    const std::string_view head = answer.substr(0, end);
    if (head.starts_with("error ")) {
        throw HttpsError(std::string(head.substr(6)));
    }
    HttpsResponse response;
    if (head.starts_with("status ")) {
        const std::string_view digits = head.substr(7);
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), response.status);
        // The number must fill the rest of the head: "status 200" passes, "status 200 OK" does
        // not.
        if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty()) {
            response.body.assign(answer.substr(end + 1));
            return response;
        }
    }
    throw HttpsError("the fetch helper gave no readable answer");
}

}  // namespace vorlo::platform::linux_os

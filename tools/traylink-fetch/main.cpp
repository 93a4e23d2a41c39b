// traylink-fetch: one HTTPS GET for the agent's release check.
//
//   traylink-fetch URL TIMEOUT_S MAX_BODY [CA_FILE]
//
// Writes one answer to standard output (platform/linux/fetch_answer.hpp) and
// exits 0; exits 2 on a wrong command line. The agent starts it once at
// start-up, so the HTTPS libraries live in this short process only.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/linux/fetch_answer.hpp"
#include "tools/traylink-fetch/curl_get.hpp"

namespace {

using namespace vorlo;

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;  // the agent stopped reading
        }
        done += static_cast<std::size_t>(n);
    }
}

template <typename T>
bool parse_number(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
    platform::HttpsRequest request;
    if (argc < 4 || argc > 5 || !parse_number(argv[2], request.timeout_s) ||
        !parse_number(argv[3], request.max_body)) {
        std::fputs("usage: traylink-fetch URL TIMEOUT_S MAX_BODY [CA_FILE]\n", stderr);
        return 2;
    }
    request.url = argv[1];
    if (argc == 5) {
        request.extra_ca_file = argv[4];
    }
    try {
        write_all(platform::linux_os::encode_answer(fetch::curl_get(request)));
    } catch (const std::exception& e) {
        write_all(platform::linux_os::encode_failure(e.what()));
    }
    return 0;
}

// Release document: the fetched body goes through the agent's own fetch and
// release check, with the network replaced by the fuzz input. Any body gives
// a release message and never throws or crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"
#include "platform/https_client.hpp"

namespace {
std::string_view g_body;
}

// Stands in for the HTTPS client: every request is answered with the input.
namespace vorlo::platform {
HttpsResponse https_get(const HttpsRequest&) {
    HttpsResponse response;
    response.status = 200;
    response.body.assign(g_body);
    return response;
}
}  // namespace vorlo::platform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vorlo::ConsoleCapture quiet([](std::string_view) {});
    g_body = std::string_view(reinterpret_cast<const char*>(data), size);
    for (const int model : {3, 5}) {
        const std::string message = vorlo::agent::release_check(
            model, "release.test",
            [](const std::string& url) { return vorlo::agent::fetch_json(url); });
        if (message.empty()) {
            std::abort();
        }
    }
    return 0;
}

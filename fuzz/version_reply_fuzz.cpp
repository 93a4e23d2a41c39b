// Version reply of the firmware handshake: any line is either refused or
// gives a version and an edition that the handshake can print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agent/link/handshake.hpp"
#include "common/protocol.hpp"
#include "common/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // The handshake's own order: the ASCII check first, then the fields.
    try {
        vorlo::check_reply_ascii(line);
    } catch (const std::exception&) {
    }
    // The field parsers see whatever the check would let through.
    if (const auto reply = vorlo::agent::parse_version_reply(line)) {
        // An accepted version is printed in its decimal form ("1.6", "2.0").
        const std::string text = vorlo::version_text(reply->version);
        if (vorlo::version_in_range(reply->version) && text.find('.') == std::string::npos) {
            std::abort();
        }
        (void)vorlo::agent::edition_label(reply->editioncode);
    }
    if (const auto number = vorlo::parse_decimal(line)) {
        (void)vorlo::version_text(*number);
    }
    (void)vorlo::parse_whole(line);
    return 0;
}

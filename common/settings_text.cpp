/*
 * Extracts a port name from settings text in a fixed order: byte-order mark, first line, trimming,
 * then the length and control checks.
 */
#include "common/settings_text.hpp"

#include "common/text.hpp"

namespace vorlo {

namespace {

// A C0 control, DEL, or a C1 control in its UTF-8 form (C2 80 to C2 9F).
bool holds_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
        // C2 also leads printable characters such as U+00A9 (C2 A9), so the next byte decides.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string_view first_line(std::string_view text) {
    // Without a line feed, find gives npos and substr keeps the whole text.
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

CustomPort custom_port_from_text(std::string_view text) {
    // This has to precede trim, which does not count the mark's bytes as white space.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::string_view name = trim(first_line(text));
    if (name.size() > max_custom_port_bytes) {
        return {"",
                "the port name is longer than " + std::to_string(max_custom_port_bytes) + " bytes"};
    }
    // Tabs at the ends are already trimmed, so one found here sits inside the name.
    if (holds_control(name)) {
        return {"", "the port name holds control characters"};
    }
    return {std::string(name), ""};
}

}  // namespace vorlo

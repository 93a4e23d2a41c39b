#pragma once
// The one-line settings files (display_mode.txt, custom_port.txt,
// timezone.txt): their first line, and the fixed port name that
// custom_port.txt holds, read the same way by both programs.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlo {

// The text up to the first line feed, without a carriage return before it.
std::string_view first_line(std::string_view text);

// Longer than any path a system can open.
inline constexpr std::size_t max_custom_port_bytes = 4096;

// What custom_port.txt names. `fault` is empty for a usable name (`name`, which
// may be empty: automatic discovery); otherwise it says what is wrong and
// `name` is empty.
struct CustomPort {
    std::string name;
    std::string fault;
};

// The port named by the content of custom_port.txt: its first line with a
// UTF-8 byte-order mark and white space at both ends removed. A name longer
// than max_custom_port_bytes or holding a control character (C0, DEL or C1)
// is a fault.
CustomPort custom_port_from_text(std::string_view text);

}  // namespace vorlo

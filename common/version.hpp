#pragma once
// Firmware version numbers as the handshake reports them.
#include <optional>
#include <string>
#include <string_view>

namespace vorlo {

inline constexpr double kVersionMin = 1.0;
inline constexpr double kVersionMax = 3.0;

// A decimal number ("1.6", " 2 ", "1.60\r\n", "-0.5", "1e0"); white space at
// both ends is ignored. Empty, partial or non-finite text gives nothing.
std::optional<double> parse_decimal(std::string_view text);

// A whole number ("2", " 4\r\n", "-1"); "2.0" or "x" give nothing.
std::optional<long long> parse_whole(std::string_view text);

// Shortest decimal form with at least one digit after the point:
// 1.60 -> "1.6", 2 -> "2.0", 1.85 -> "1.85".
std::string version_text(double version);

// True for a version that the handshake accepts (1.0 to 3.0).
bool version_in_range(double version);

}  // namespace vorlo

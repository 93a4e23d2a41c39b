/*
 * Parses numbers from text and formats versions. Both parsers trim, drop one leading plus, and
 * then require from_chars to consume everything left.
 */
#include "common/version.hpp"

#include <charconv>
#include <cmath>

#include "common/text.hpp"

namespace vorlo {

std::optional<double> parse_decimal(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars takes no leading '+'; accept it like a plain number would.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts a minus, so without this test "+-1" would read as -1.
        if (text.empty() || text.front() == '-' || text.front() == '+') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value, std::chars_format::general);
    // "1.6x" stops before the end, while "inf" and "nan" parse cleanly and are caught only by
    // isfinite.
    if (res.ec != std::errc{} || res.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parse_whole(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    // "2.0" stops at the point, and a value beyond long long sets an error; both give nothing.
    if (text.empty() || res.ec != std::errc{} || res.ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string version_text(double version) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, version);
    std::string text(buf, res.ptr);
    // The letters cover exponents ("1e+20"), "inf" and "nan", which must not gain ".0".
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

bool version_in_range(double version) {
    // Both limits are included, and NaN fails the comparisons.
    return version >= kVersionMin && version <= kVersionMax;
}

}  // namespace vorlo
